/*
 * Tests the item calls against the in-memory keychain that control::reset installs before and
 * after each ItemsTest. They cover identity by primary attributes, update and delete, the
 * entitlement gate, injected statuses, the call record, concurrency, and how ItemOperation
 * serialises work on one item. The helpers build queries from service, account and keychain, and
 * read() turns every failed look-up into nullopt. Only the last test points the Secret Service
 * store at a bus with no service on it.
 */
#include "platform/security/items.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/security/control.h"

namespace security {
namespace {

using control::Call;
using control::Function;

// Keeps embedded NUL bytes, because the length is given explicitly.
Data bytes(const std::string& text) {
    return Data(text.data(), text.size());
}

Query item(const std::string& service, const std::string& account, bool dataProtection = false) {
    Query query;
    query.service = service;
    query.account = account;
    query.useDataProtectionKeychain = dataProtection;
    return query;
}

Query withValue(Query query, const std::string& value) {
    query.valueData = bytes(value);
    return query;
}

// Takes the query by value, so setting returnData leaves the caller's copy alone. Any status other
// than errSecSuccess, errSecItemNotFound included, reads as nullopt.
std::optional<Data> read(Query query) {
    query.returnData = true;
    ItemResult result;
    if (SecItemCopyMatching(query, &result) != errSecSuccess) return std::nullopt;
    return result.data;
}

class ItemsTest : public ::testing::Test {
protected:
    void SetUp() override { control::reset(); }
    void TearDown() override { control::reset(); }
};

TEST_F(ItemsTest, PrimaryAttributesNameOneItemPerKeychain) {
    ASSERT_EQ(SecItemAdd(withValue(item("s", "a"), "legacy")), errSecSuccess);
    // Same service, account, keychain and flag as the first add, whatever the value.
    EXPECT_EQ(SecItemAdd(withValue(item("s", "a"), "again")), errSecDuplicateItem);
    // Same names in the other keychain, or synchronising: other items.
    EXPECT_EQ(SecItemAdd(withValue(item("s", "a", true), "dp")), errSecSuccess);
    auto synced = withValue(item("s", "a"), "synced");
    // The synchronisable flag is part of an item's identity, so this is a third item beside the
    // legacy and data-protection ones.
    synced.synchronizable = true;
    EXPECT_EQ(SecItemAdd(synced), errSecSuccess);

    EXPECT_EQ(read(item("s", "a")), bytes("legacy"));
    EXPECT_EQ(read(item("s", "a", true)), bytes("dp"));
    synced.valueData.reset();
    EXPECT_EQ(read(synced), bytes("synced"));
    // Neither a different account nor a different service matches.
    EXPECT_EQ(read(item("s", "b")), std::nullopt);
    EXPECT_EQ(read(item("t", "a")), std::nullopt);
}

TEST_F(ItemsTest, UpdateReplacesTheValueAndKeepsTheAccessibilityClass) {
    auto bound = withValue(item("s", "a"), "one");
    bound.accessible = Accessibility::afterFirstUnlockThisDeviceOnly;
    ASSERT_EQ(SecItemAdd(bound), errSecSuccess);
    // The update query leaves accessible out, so it matches the item whatever its class.
    EXPECT_EQ(SecItemUpdate(item("s", "a"), {bytes("two")}), errSecSuccess);

    auto byClass = item("s", "a");
    byClass.accessible = Accessibility::afterFirstUnlockThisDeviceOnly;
    EXPECT_EQ(read(byClass), bytes("two"));
    byClass.accessible = Accessibility::whenUnlockedThisDeviceOnly;
    // accessible filters look-ups even though it is not part of identity, so the other class finds
    // nothing.
    EXPECT_EQ(read(byClass), std::nullopt);
    EXPECT_EQ(SecItemUpdate(item("s", "missing"), {bytes("x")}), errSecItemNotFound);
}

TEST_F(ItemsTest, ValuesKeepEveryByteAndMayBeEmpty) {
    // Four bytes, two of them NULs, built with an explicit length.
    const std::string withNuls("a\0b\0", 4);
    ASSERT_EQ(SecItemAdd(withValue(item("s", "nuls"), withNuls)), errSecSuccess);
    ASSERT_EQ(SecItemAdd(withValue(item("s", "empty"), "")), errSecSuccess);
    EXPECT_EQ(read(item("s", "nuls")), bytes(withNuls));
    auto empty = read(item("s", "empty"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->size(), 0u);
    // A query with no valueData at all, unlike one with an empty value, is refused.
    EXPECT_EQ(SecItemAdd(item("s", "no value")), errSecParam);
}

TEST_F(ItemsTest, DeleteRemovesEveryMatchAndReportsNone) {
    ASSERT_EQ(SecItemAdd(withValue(item("s", "a"), "1")), errSecSuccess);
    ASSERT_EQ(SecItemAdd(withValue(item("s", "b"), "2")), errSecSuccess);
    Query wholeService;
    wholeService.service = "s";
    // A query without an account matches both items, and one delete removes them both.
    EXPECT_EQ(SecItemDelete(wholeService), errSecSuccess);
    EXPECT_EQ(read(item("s", "a")), std::nullopt);
    EXPECT_EQ(read(item("s", "b")), std::nullopt);
    EXPECT_EQ(SecItemDelete(wholeService), errSecItemNotFound);
}

TEST_F(ItemsTest, TheDataProtectionKeychainNeedsTheEntitlement) {
    // With the entitlement off, every function on the data-protection keychain is refused, while
    // the legacy keychain still works.
    control::setKeychainEntitled(false);
    const auto dp = withValue(item("s", "a", true), "v");
    EXPECT_EQ(SecItemAdd(dp), errSecMissingEntitlement);
    EXPECT_EQ(SecItemUpdate(item("s", "a", true), {bytes("v")}), errSecMissingEntitlement);
    EXPECT_EQ(SecItemCopyMatching(item("s", "a", true), nullptr), errSecMissingEntitlement);
    EXPECT_EQ(SecItemDelete(item("s", "a", true)), errSecMissingEntitlement);
    EXPECT_EQ(SecItemAdd(withValue(item("s", "a"), "v")), errSecSuccess);

    // A group of another shape grants nothing either.
    control::setEntitlement(std::string(kKeychainAccessGroups), PlistValue{true});
    EXPECT_EQ(SecItemAdd(dp), errSecMissingEntitlement);
    control::setKeychainEntitled(true);
    EXPECT_EQ(SecItemAdd(dp), errSecSuccess);
}

TEST_F(ItemsTest, InjectedStatusesAreUsedOnceByTheirFunctionAndKeychain) {
    ASSERT_EQ(SecItemAdd(withValue(item("s", "a", true), "v")), errSecSuccess);
    // Limited to the legacy keychain; the remove injection below applies to either keychain.
    control::injectStatus(Function::copyMatching, Keychain::legacy, errSecInteractionNotAllowed);
    control::injectStatus(Function::remove, std::nullopt, -1);

    // This read is on the data-protection keychain, so it does not use up the copy injection.
    EXPECT_EQ(read(item("s", "a", true)), bytes("v"));  // not the legacy keychain
    EXPECT_EQ(SecItemCopyMatching(item("s", "a"), nullptr), errSecInteractionNotAllowed);
    // The injection has been used up, and the real store holds the item only in the
    // data-protection keychain.
    EXPECT_EQ(SecItemCopyMatching(item("s", "a"), nullptr), errSecItemNotFound);
    // Answered by the keychain-free injection, so the store is never asked and the item survives.
    EXPECT_EQ(SecItemDelete(item("s", "a", true)), -1);
    EXPECT_EQ(read(item("s", "a", true)), bytes("v"));  // the injected delete did nothing
}

TEST_F(ItemsTest, CallsAreRecordedWithoutValues) {
    // Drains anything left from earlier calls, so the comparison below sees only these four.
    control::takeCalls();
    // Recorded first even though its result is ignored, because recording comes before the
    // entitlement check and the store.
    SecItemUpdate(item("s", "a", true), {bytes("secret")});
    SecItemAdd(withValue(item("s", "a"), "secret"));
    SecItemCopyMatching(item("s", "a"), nullptr);
    SecItemDelete(item("s", "a"));
    const std::vector<Call> expected = {
        {Function::update, Keychain::dataProtection, "s", "a"},
        {Function::add, Keychain::legacy, "s", "a"},
        {Function::copyMatching, Keychain::legacy, "s", "a"},
        {Function::remove, Keychain::legacy, "s", "a"},
    };
    // A recorded call carries only function, keychain, service and account, so the secrets never
    // appear. Taking the calls empties the record.
    EXPECT_EQ(control::takeCalls(), expected);
    EXPECT_TRUE(control::takeCalls().empty());
}

TEST_F(ItemsTest, ConcurrentCallersEachSeeTheirOwnItem) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each thread has its own account, so every read must return the value that thread just
        // wrote.
        threads.emplace_back([t] {
            const std::string account = "a" + std::to_string(t);
            for (int i = 0; i < 50; ++i) {
                const std::string value = std::to_string(i);
                // Tries an update first and adds only when nothing matched: the first pass adds,
                // later passes update.
                if (SecItemUpdate(item("s", account), {bytes(value)}) == errSecItemNotFound) {
                    SecItemAdd(withValue(item("s", account), value));
                }
                EXPECT_EQ(read(item("s", account)), bytes(value));
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

// The deliverable's store with no session bus at all: every call answers "not available".
// Operations on one item follow one another; on other items they run side by side. One that
// waits longer than its bound does not touch the item at all.
TEST_F(ItemsTest, OperationsOnOneItemFollowOneAnother) {
    ASSERT_EQ(SecItemAdd(withValue(item("s", "a"), "v")), errSecSuccess);
    std::promise<void> holding, release;
    std::thread holder([&] {
        // Holds the item, with its 4.5 s deadline running, until release is set.
        ItemOperation operation("s", "a");
        holding.set_value();
        release.get_future().wait();
    });
    holding.get_future().wait();

    // Another item: at once.
    auto other = std::async(std::launch::async, [] {
        ItemOperation operation("s", "b");
        return SecItemAdd(withValue(item("s", "b"), "w"));
    });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(other.get(), errSecSuccess);

    // The same item: only once the holder is done.
    std::atomic<bool> released{false};
    auto same = std::async(std::launch::async, [&] {
        ItemOperation operation("s", "a");
        // Loaded only once the operation holds the item, so it shows whether the take happened
        // after released was set.
        const bool after = released.load();
        return std::make_pair(after, read(item("s", "a")));
    });
    // Still blocked after 300 ms, well inside its own 4.5 s bound.
    EXPECT_EQ(same.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // Set before the holder is released, so a take that waited as it should sees true.
    released = true;
    release.set_value();
    holder.join();
    const auto [after, value] = same.get();
    EXPECT_TRUE(after);
    EXPECT_EQ(value, bytes("v"));
}

TEST_F(ItemsTest, AnOperationThatWaitedOutItsBoundLeavesTheItemAlone) {
    ASSERT_EQ(SecItemAdd(withValue(item("s", "a"), "v")), errSecSuccess);
    std::promise<void> holding;
    std::promise<void> release;
    std::thread holder([&] {
        ItemOperation operation("s", "a");
        holding.set_value();
        release.get_future().wait();
    });
    holding.get_future().wait();
    {
        // Waits the full 4.5 s for the item the holder keeps and then holds nothing, so this test
        // takes at least that long.
        ItemOperation operation("s", "a");  // gives up after its bound
        // Both calls are refused before reaching the store, so neither the delete nor the update
        // takes effect.
        EXPECT_EQ(SecItemDelete(item("s", "a")), errSecNotAvailable);
        EXPECT_EQ(SecItemUpdate(item("s", "a"), {bytes("w")}), errSecNotAvailable);
    }
    release.set_value();
    holder.join();
    // Read after the holder has ended, outside any operation.
    EXPECT_EQ(read(item("s", "a")), bytes("v"));
}

// A plain TEST without the fixture's reset: it installs the Secret Service store itself and puts
// the memory store back at the end.
TEST(SecretServiceAbsent, EveryCallAnswersNotAvailable) {
    // Points the session bus at an address where, as the expectations below require, no service
    // answers.
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-no-bus", 1), 0);
    control::useSecretService();
    EXPECT_EQ(SecItemAdd(withValue(item("s", "a"), "v")), errSecNotAvailable);
    EXPECT_EQ(SecItemUpdate(item("s", "a"), {bytes("v")}), errSecNotAvailable);
    EXPECT_EQ(SecItemCopyMatching(item("s", "a"), nullptr), errSecNotAvailable);
    EXPECT_EQ(SecItemDelete(item("s", "a")), errSecNotAvailable);
    control::reset();
}

}  // namespace
}  // namespace security
