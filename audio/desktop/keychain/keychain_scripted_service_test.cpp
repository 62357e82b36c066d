// The keychain functions against a Secret Service of our own (testing/scripted_secret_service.py)
// that answers slowly, not at all, with items that vanish, duplicates or huge answers: run only
// by testing/with_private_keyring.sh --bare, on a private D-Bus session with no keyring.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "audio/desktop/keychain/keychain.h"
#include "platform/security/control.h"
#include "platform/security/items.h"

namespace tessel::keychain {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
constexpr std::int32_t kNotAvailable = security::errSecNotAvailable;
constexpr std::int32_t kNotFound = security::errSecItemNotFound;
// What each keychain function promises its caller.
constexpr Seconds kFunctionBound{5.0};

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

struct Got {
    std::int32_t status;
    Bytes value;
};

Got get(bool device, const std::string& account) {
    Bytes buffer(8192);
    std::int32_t length = 0;
    const std::int32_t status = (device ? nbKeychainDeviceGet : nbKeychainGet)(
        "s", account.c_str(), buffer.data(), std::int32_t(buffer.size()), &length);
    if (status != 0) return {status, {}};
    buffer.resize(std::size_t(length));
    return {status, buffer};
}

std::int32_t set(bool device, const std::string& account, const Bytes& value) {
    std::int32_t where = -1;
    return device ? nbKeychainDeviceSet("s", account.c_str(), value.data(),
                                        std::int32_t(value.size()), &where)
                  : nbKeychainSet("s", account.c_str(), value.data(), std::int32_t(value.size()));
}

std::int32_t remove(bool device, const std::string& account) {
    return (device ? nbKeychainDeviceDelete : nbKeychainDelete)("s", account.c_str());
}

// A call's answer and how long it took.
struct Timed {
    std::int32_t status;
    Seconds took;
};

Timed timed(const std::function<std::int32_t()>& call) {
    const auto start = Clock::now();
    const std::int32_t status = call();
    return {status, Clock::now() - start};
}

// The scripted service, started for one test and ended with it (it quits when its standard
// input closes), and its control interface.
class ScriptedService {
public:
    ScriptedService() {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execlp("python3", "python3", TESSEL_SCRIPTED_SECRET_SERVICE, nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        FILE* said = fdopen(out[0], "r");
        char line[16] = {};
        ready_ = said != nullptr && std::fgets(line, sizeof line, said) != nullptr &&
                 std::string(line) == "ready\n";
        if (said != nullptr) std::fclose(said);
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    }
    ~ScriptedService() {
        if (bus_ != nullptr) g_object_unref(bus_);
        if (input_ >= 0) close(input_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    ScriptedService(const ScriptedService&) = delete;
    ScriptedService& operator=(const ScriptedService&) = delete;

    bool ready() const { return ready_ && bus_ != nullptr; }

    void setDelay(std::uint32_t milliseconds) {
        call("SetDelay", g_variant_new("(u)", milliseconds));
    }
    void setDrop(bool drop) { call("SetDrop", g_variant_new("(b)", gboolean(drop))); }
    void setVanishing(bool on) { call("SetVanishing", g_variant_new("(b)", gboolean(on))); }
    void setBadPublicKey(bool on) { call("SetBadPublicKey", g_variant_new("(b)", gboolean(on))); }
    void setBadCipher(bool on) { call("SetBadCipher", g_variant_new("(b)", gboolean(on))); }
    void setExtraPaths(std::uint32_t count) { call("SetExtraPaths", g_variant_new("(u)", count)); }
    std::uint32_t takeRequestCount() { return number("TakeRequestCount"); }
    std::uint32_t openSessions() { return number("OpenSessions"); }

    // An item of service "s" added as another program would, changed at the given second.
    void addItem(const std::string& account, const Bytes& value, std::uint64_t modified) {
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        const std::pair<const char*, std::string> pairs[] = {
            {"xdg:schema", "com.quorvane.tessel.Keychain"},
            {"class", "genp"},
            {"keychain", "legacy"},
            {"synchronizable", "0"},
            {"service", "s"},
            {"account", account}};
        for (const auto& [name, text] : pairs) {
            g_variant_builder_add(&attributes, "{ss}", name, text.c_str());
        }
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
        call("AddItem", g_variant_new("(a{ss}@ayt)", &attributes, bytes, modified));
    }

    // The values of every item of service "s" and the account in the keychain.
    std::vector<Bytes> values(const std::string& account, const char* keychain = "legacy") {
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&attributes, "{ss}", "service", "s");
        g_variant_builder_add(&attributes, "{ss}", "account", account.c_str());
        g_variant_builder_add(&attributes, "{ss}", "keychain", keychain);
        GVariant* reply = call("Values", g_variant_new("(a{ss})", &attributes));
        std::vector<Bytes> found;
        if (reply == nullptr) return found;
        GVariant* list = g_variant_get_child_value(reply, 0);
        for (gsize i = 0; i < g_variant_n_children(list); ++i) {
            GVariant* item = g_variant_get_child_value(list, i);
            gsize size = 0;
            const auto* data =
                static_cast<const std::uint8_t*>(g_variant_get_fixed_array(item, &size, 1));
            found.emplace_back(data, data + size);
            g_variant_unref(item);
        }
        g_variant_unref(list);
        g_variant_unref(reply);
        return found;
    }

private:
    GVariant* call(const char* method, GVariant* parameters) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.secrets", "/control", "com.quorvane.tessel.ScriptedSecrets",
            method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        EXPECT_NE(reply, nullptr) << method << ": " << (error != nullptr ? error->message : "");
        if (error != nullptr) g_error_free(error);
        return reply;
    }
    std::uint32_t number(const char* method) {
        GVariant* reply = call(method, nullptr);
        std::uint32_t value = 0;
        if (reply != nullptr) {
            g_variant_get(reply, "(u)", &value);
            g_variant_unref(reply);
        }
        return value;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    bool ready_ = false;
    GDBusConnection* bus_ = nullptr;
};

class ScriptedServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.ready());
        security::control::useSecretService();
    }
    void TearDown() override { security::control::reset(); }

    ScriptedService service_;
};

// The six functions, each on an item of its own account, with what each answers when the
// service is quick: with the item there, or not.
struct Function {
    const char* name;
    std::function<std::int32_t(const std::string& account)> call;
    std::int32_t present;
    std::int32_t absent;
};

const std::vector<Function>& everyFunction() {
    static const std::vector<Function> functions = {
        {"set", [](const std::string& a) { return set(false, a, bytes("new")); }, 0, 0},
        {"get", [](const std::string& a) { return get(false, a).status; }, 0, kNotFound},
        {"delete", [](const std::string& a) { return remove(false, a); }, 0, 0},
        {"device set", [](const std::string& a) { return set(true, a, bytes("new")); }, 0, 0},
        {"device get", [](const std::string& a) { return get(true, a).status; }, 0, kNotFound},
        {"device delete", [](const std::string& a) { return remove(true, a); }, 0, 0},
    };
    return functions;
}

// Whatever mix of requests a function makes (two searches of a device get, update then add of a
// new item, a search then a deletion), it answers within 5 s however slowly the service
// answers; when the service answers each request within a second, every function succeeds.
TEST_F(ScriptedServiceTest, EveryFunctionEndsWithinFiveSecondsWhateverTheServiceDelay) {
    const struct {
        std::uint32_t delayMs;
        bool present;
    } rows[] = {{1000, false}, {1000, true},  {2500, false},
                {2500, true},  {4400, false}, {4400, true}};
    const auto& functions = everyFunction();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.delayMs) + " ms, item " +
                     (row.present ? "present" : "absent"));
        security::control::useSecretService();  // no silence left from the row before
        service_.setDelay(0);
        for (std::size_t f = 0; f < functions.size(); ++f) {
            const std::string account = "f" + std::to_string(f);
            remove(false, account);
            remove(true, account);
            if (row.present) {
                ASSERT_EQ(set(false, account, bytes("old")), 0);
                ASSERT_EQ(set(true, account, bytes("old")), 0);
            }
        }
        security::control::useSecretService();  // fresh connections: every session to be made
        service_.setDelay(row.delayMs);
        std::vector<Timed> results(functions.size());
        std::vector<std::thread> callers;
        for (std::size_t f = 0; f < functions.size(); ++f) {
            callers.emplace_back([&, f] {
                const std::string account = "f" + std::to_string(f);
                results[f] = timed([&] { return functions[f].call(account); });
            });
        }
        for (auto& caller : callers) caller.join();
        for (std::size_t f = 0; f < functions.size(); ++f) {
            SCOPED_TRACE(functions[f].name);
            const std::int32_t expected = row.present ? functions[f].present : functions[f].absent;
            EXPECT_LT(results[f].took, kFunctionBound);
            if (row.delayMs <= 1000) {
                EXPECT_EQ(results[f].status, expected);
            } else {
                EXPECT_TRUE(results[f].status == expected || results[f].status == kNotAvailable)
                    << results[f].status;
            }
            std::printf("%-13s %4u ms %-7s %6d in %.2f s\n", functions[f].name, row.delayMs,
                        row.present ? "present" : "absent", results[f].status,
                        results[f].took.count());
        }
        service_.setDelay(0);
    }
}

// A set of a new item asks the service three times on a connection that has its session: the
// search, the default collection, the creation.
TEST_F(ScriptedServiceTest, ANewItemIsSetInThreeRequests) {
    ASSERT_EQ(set(false, "first", bytes("v")), 0);  // opens the connection's session
    service_.takeRequestCount();
    ASSERT_EQ(set(false, "second", bytes("v")), 0);
    EXPECT_EQ(service_.takeRequestCount(), 3u);
    EXPECT_EQ(service_.values("second"), std::vector<Bytes>{bytes("v")});
}

// A service that let one request run out and then answers each in a second: once it has
// answered anything since (the late answer, or a probe), every call is waited for and succeeds;
// only the calls in the moment before may be skipped as "not available".
TEST_F(ScriptedServiceTest, AfterACallThatRanOutASlowServiceStillAnswersEveryCallItCan) {
    ASSERT_EQ(set(false, "slow", bytes("kept")), 0);
    service_.setDelay(6000);
    const Timed ranOut = timed([] { return get(false, "slow").status; });
    EXPECT_EQ(ranOut.status, kNotAvailable);
    EXPECT_LT(ranOut.took, kFunctionBound);

    service_.setDelay(1000);
    const auto start = Clock::now();
    // The late answer comes 1.5 s after the call gave up, a probe's within 1 s of its sending
    // (at most a second after the call gave up), and the next call hears it.
    constexpr Seconds kHeardBy{2.5};
    int skipped = 0, answered = 0;
    while (Clock::now() - start < std::chrono::seconds(9)) {
        const Seconds at = Clock::now() - start;
        const Timed call = timed([] { return get(false, "slow").status; });
        EXPECT_LT(call.took, kFunctionBound);
        if (call.status == 0) {
            ++answered;
        } else {
            EXPECT_EQ(call.status, kNotAvailable);
            EXPECT_LT(at, kHeardBy) << "skipped although the service had answered since";
            ++skipped;
        }
    }
    std::printf("after the run-out call: %d answered, %d skipped\n", answered, skipped);
    EXPECT_GE(answered, 3);
}

// A service that answers nothing at all: the first call waits out its bound, the next ones
// answer "not available" at once; once it answers again, so do the calls.
TEST_F(ScriptedServiceTest, AServiceThatAnswersNothingCostsOnlyTheFirstCallItsBound) {
    ASSERT_EQ(set(false, "mute", bytes("kept")), 0);
    service_.setDrop(true);
    const Timed first = timed([] { return get(false, "mute").status; });
    EXPECT_EQ(first.status, kNotAvailable);
    EXPECT_GT(first.took, Seconds(4.0));
    EXPECT_LT(first.took, kFunctionBound);
    for (const auto& function : everyFunction()) {
        SCOPED_TRACE(function.name);
        const Timed next = timed([&] { return function.call("mute"); });
        EXPECT_EQ(next.status, kNotAvailable);
        // A probe's moment, far below the bound: not a speed target.
        EXPECT_LT(next.took, Seconds(1.0));
    }
    service_.setDrop(false);
    const auto until = Clock::now() + std::chrono::seconds(5);
    Got got{kNotAvailable, {}};
    while (got.status == kNotAvailable && Clock::now() < until) got = get(false, "mute");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.value, bytes("kept"));
}

// An item another program removes between the search that names it and its use (here: the
// service removes every item a search names) is missing: a get finds nothing, a delete has
// nothing left to do, and a set adds the item anew.
TEST_F(ScriptedServiceTest, AnItemGoneBetweenSearchAndUseIsMissing) {
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "device" : "plain");
        const struct {
            const char* name;
            std::function<std::int32_t()> call;
            std::int32_t expected;
        } cases[] = {
            {"get", [&] { return get(device, "gone").status; }, kNotFound},
            {"delete", [&] { return remove(device, "gone"); }, 0},
            {"set", [&] { return set(device, "gone", bytes("again")); }, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            service_.setVanishing(false);
            ASSERT_EQ(set(device, "gone", bytes("before")), 0);
            service_.setVanishing(true);
            EXPECT_EQ(c.call(), c.expected);
            service_.setVanishing(false);
        }
        EXPECT_EQ(service_.values("gone", device ? "data-protection" : "legacy"),
                  std::vector<Bytes>{bytes("again")});
        EXPECT_EQ(remove(device, "gone"), 0);
    }
}

// Several items for one service and account (another program added its own): a get reads the
// one changed last, wherever the search lists it; a set changes them all; a delete removes all.
TEST_F(ScriptedServiceTest, DuplicatesReadTheOneChangedLastAndAreAllChanged) {
    service_.addItem("dup", bytes("older"), 100);
    service_.addItem("dup", bytes("newest"), 300);
    service_.addItem("dup", bytes("old"), 200);
    EXPECT_EQ(get(false, "dup").value, bytes("newest"));
    ASSERT_EQ(set(false, "dup", bytes("same")), 0);
    EXPECT_EQ(service_.values("dup"),
              (std::vector<Bytes>{bytes("same"), bytes("same"), bytes("same")}));
    EXPECT_EQ(get(false, "dup").value, bytes("same"));
    EXPECT_EQ(remove(false, "dup"), 0);
    EXPECT_TRUE(service_.values("dup").empty());
}

// Threads of one process setting a new item at once make one item, not one each.
TEST_F(ScriptedServiceTest, ConcurrentFirstSetsInOneProcessMakeOneItem) {
    service_.setDelay(50);  // room for the calls to overlap
    std::vector<std::thread> setters;
    std::vector<std::int32_t> statuses(8, -1);
    for (int t = 0; t < 8; ++t) {
        setters.emplace_back(
            [&, t] { statuses[t] = set(false, "race", bytes("value " + std::to_string(t))); });
    }
    for (auto& setter : setters) setter.join();
    EXPECT_EQ(statuses, std::vector<std::int32_t>(8, 0));
    const auto values = service_.values("race");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(get(false, "race").value, values.front());
}

// Within one operation, an update narrowed by an accessibility class the item does not have
// finds nothing although the item is there: an add that follows still finds it.
TEST_F(ScriptedServiceTest, AnUpdateNarrowedByAccessibilityLeavesTheItemToTheAdd) {
    using security::Accessibility;
    const security::ItemOperation operation("s", "narrowed");
    security::Query item;
    item.service = "s";
    item.account = "narrowed";
    security::Query added = item;
    added.valueData = security::Data("a", 1);
    added.accessible = Accessibility::afterFirstUnlockThisDeviceOnly;
    ASSERT_EQ(security::SecItemAdd(added), security::errSecSuccess);
    security::Query narrowed = item;
    narrowed.accessible = Accessibility::whenUnlockedThisDeviceOnly;
    EXPECT_EQ(security::SecItemUpdate(narrowed, {security::Data("b", 1)}),
              security::errSecItemNotFound);
    added.accessible = Accessibility::whenUnlockedThisDeviceOnly;
    EXPECT_EQ(security::SecItemAdd(added), security::errSecDuplicateItem);
    EXPECT_EQ(service_.values("narrowed"), std::vector<Bytes>{bytes("a")});
}

// D-Bus cannot carry an array of 64 MiB: such a value is refused as too large before anything
// is sent.
TEST_F(ScriptedServiceTest, ValuesOf64MiBOrMoreAreRefusedBeforeAnythingIsSent) {
    constexpr std::size_t k64MiB = std::size_t(64) << 20;
    for (const std::size_t size : {k64MiB, k64MiB + 1}) {
        for (const bool device : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (device ? " device" : " plain"));
            const Bytes value(size, 0x42);
            service_.takeRequestCount();
            EXPECT_EQ(set(device, "huge", value), security::errSecDataTooLarge);
            EXPECT_EQ(service_.takeRequestCount(), 0u);
        }
    }
}

// A search answer naming far more items than any keychain item has copies is refused at once,
// within the bound, rather than read whole.
TEST_F(ScriptedServiceTest, AHugeSearchAnswerIsRefusedWithinTheBound) {
    service_.setExtraPaths(200000);
    for (const auto& function : everyFunction()) {
        SCOPED_TRACE(function.name);
        const Timed call = timed([&] { return function.call("many"); });
        EXPECT_EQ(call.status, security::errSecDecode);
        EXPECT_LT(call.took, kFunctionBound);
        std::printf("%-13s with 200000 paths: %d in %.2f s\n", function.name, call.status,
                    call.took.count());
    }
}

// A service whose public value lies outside the group, or whose secret does not decrypt: the
// call fails as undecodable, any session the service opened for it is closed, and nothing is
// left on the calling thread's OpenSSL error queue.
TEST_F(ScriptedServiceTest, AFailedAgreementOrDecryptionLeavesNoErrorAndNoSession) {
    service_.addItem("agree", bytes("kept"), 100);
    const struct {
        const char* name;
        std::function<void(ScriptedService&, bool)> script;
        std::function<std::int32_t()> call;
    } cases[] = {
        {"agreement, set", [](ScriptedService& s, bool on) { s.setBadPublicKey(on); },
         [] { return set(false, "agree", bytes("new")); }},
        {"agreement, get", [](ScriptedService& s, bool on) { s.setBadPublicKey(on); },
         [] { return get(false, "agree").status; }},
        {"decryption, get", [](ScriptedService& s, bool on) { s.setBadCipher(on); },
         [] { return get(false, "agree").status; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        security::control::useSecretService();  // a connection without a session
        c.script(service_, true);
        ERR_clear_error();
        EXPECT_EQ(c.call(), security::errSecDecode);
        EXPECT_EQ(ERR_peek_error(), 0ul);
        c.script(service_, false);
    }
    security::control::useSecretService();  // the store with the good session goes
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (service_.openSessions() > 0 && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(service_.openSessions(), 0u);
}

}  // namespace
}  // namespace tessel::keychain
