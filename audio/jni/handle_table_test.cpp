/*
 * Runs one set of typed tests against both a single-kind HandleTable and a multi-kind Registry,
 * reaching each through the Face adapter. The tests check that handles start at 1 and are never
 * reused, that issuing stops at the last handle a start value allows, that handles stay distinct
 * under concurrent adds, and that a removed object survives while a caller still holds it. The
 * last two tests cover only the Registry: lookups filtered by kind, and a separate count per
 * registry.
 */
#include "audio/jni/handle_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace tessel::jni {
namespace {

// Empty kinds that only serve to be told apart by the Registry's kind lookup.
struct Tap : Registered {};
struct Token : Registered {};

// Both faces of the one mechanism: a table of one kind (the speech front's handles) and a
// registry of several kinds looked up by kind (captures, activities).
template <typename Table>
struct Face;
// Gives the typed tests one get call: the single-kind table needs no kind, while the Registry is
// asked for a Tap.
template <>
struct Face<HandleTable<Tap>> {
    static std::shared_ptr<Tap> get(HandleTable<Tap>& table, std::int32_t h) {
        return table.get(h);
    }
};
template <>
struct Face<Registry> {
    static std::shared_ptr<Tap> get(Registry& table, std::int32_t h) { return table.get<Tap>(h); }
};

template <typename Table>
class HandleTableTest : public ::testing::Test {};
using Tables = ::testing::Types<HandleTable<Tap>, Registry>;
TYPED_TEST_SUITE(HandleTableTest, Tables);

// Handle 1 stays unused after its removal, so the next add gets 3, and handles 0 and -1 never name
// an object.
TYPED_TEST(HandleTableTest, IssuesHandlesFromOneAndNeverReusesThem) {
    TypeParam table;
    auto first = std::make_shared<Tap>();
    EXPECT_EQ(table.add(first), 1);
    EXPECT_EQ(table.add(std::make_shared<Tap>()), 2);
    EXPECT_EQ(Face<TypeParam>::get(table, 1), first);
    EXPECT_EQ(table.remove(1), first);
    EXPECT_EQ(table.remove(1), nullptr);
    EXPECT_EQ(Face<TypeParam>::get(table, 1), nullptr);
    EXPECT_EQ(Face<TypeParam>::get(table, 0), nullptr);
    EXPECT_EQ(Face<TypeParam>::get(table, -1), nullptr);
    EXPECT_EQ(table.add(std::make_shared<Tap>()), 3);
}

// inUse holds the only other reference, so the object is freed when that block ends, not at
// remove.
TYPED_TEST(HandleTableTest, ARemovedObjectLivesOnWhileAUserHoldsIt) {
    TypeParam table;
    const auto handle = table.add(std::make_shared<Tap>());
    std::weak_ptr<Tap> watch;
    {
        auto inUse = Face<TypeParam>::get(table, handle);
        watch = inUse;
        table.remove(handle);
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

// The constructor argument is the next handle to issue, as the first add below shows.
template <typename Table>
struct NearlyFull : Table {
    NearlyFull() : Table(std::numeric_limits<std::int32_t>::max() - 1) {}
};

TYPED_TEST(HandleTableTest, RefusesOnceTheLastHandleIsIssued) {
    NearlyFull<TypeParam> table;
    EXPECT_EQ(table.add(std::make_shared<Tap>()), std::numeric_limits<std::int32_t>::max() - 1);
    auto refused = std::make_shared<Tap>();
    // Once max - 1 has been issued, add answers 0 and max itself is never handed out.
    EXPECT_EQ(table.add(refused), 0);
    EXPECT_EQ(refused.use_count(), 1);  // not kept: the caller still owns it alone
    EXPECT_EQ(table.add(std::make_shared<Tap>()), 0);
    EXPECT_EQ(Face<TypeParam>::get(table, std::numeric_limits<std::int32_t>::max()), nullptr);
}

// Removing every other handle must not free it for reuse: 2000 adds yield exactly the handles 1 to
// 2000, each once, whatever the interleaving.
TYPED_TEST(HandleTableTest, ConcurrentAddsGetDistinctHandles) {
    TypeParam table;
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::vector<std::int32_t>> issued(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const auto h = table.add(std::make_shared<Tap>());
                issued[t].push_back(h);
                if (i % 2 == 0) table.remove(h);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::int32_t> all;
    for (const auto& handles : issued) all.insert(handles.begin(), handles.end());
    EXPECT_EQ(all.size(), std::size_t(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), kThreads * kEach);
}

TEST(Registry, GetAnswersOnlyForTheRequestedKind) {
    Registry registry;
    auto tap = std::make_shared<Tap>();
    const auto handle = registry.add(tap);
    EXPECT_EQ(registry.get<Tap>(handle), tap);
    // The lookup succeeds for the stored kind and for its base, and fails for an unrelated kind.
    EXPECT_EQ(registry.get<Registered>(handle), tap);
    EXPECT_EQ(registry.get<Token>(handle), nullptr);
    EXPECT_EQ(registry.get<Tap>(0), nullptr);
    EXPECT_EQ(registry.get<Tap>(-1), nullptr);
}

// Two registries both start at 1, so equal handles from different registries name different
// objects, and removing from one leaves the other untouched.
TEST(Registry, EachRegistryCountsItsOwnHandles) {
    Registry captures, activities;
    const auto capture = captures.add(std::make_shared<Tap>());
    const auto token = activities.add(std::make_shared<Token>());
    EXPECT_EQ(capture, token);
    const auto tap = captures.get<Tap>(capture);
    EXPECT_NE(tap, nullptr);
    EXPECT_EQ(captures.remove(capture), tap);
    EXPECT_EQ(captures.get<Tap>(capture), nullptr);
    EXPECT_NE(activities.get<Token>(token), nullptr);
}

}  // namespace
}  // namespace tessel::jni
