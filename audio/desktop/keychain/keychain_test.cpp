#include "audio/desktop/keychain/keychain.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/desktop/keychain/c_interface.h"
#include "audio/jni/result_protocols.h"
#include "platform/security/control.h"

namespace tessel::keychain {
namespace {

namespace control = security::control;
using control::Call;
using control::Function;
using security::Keychain;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kNotFound = security::errSecItemNotFound;
constexpr std::int32_t kNoEntitlement = security::errSecMissingEntitlement;
constexpr std::int32_t kLocked = security::errSecInteractionNotAllowed;

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::int32_t set(const char* service, const char* account, const Bytes& value) {
    return nbKeychainSet(service, account, value.data(), std::int32_t(value.size()));
}

std::int32_t setDevice(const char* service, const char* account, const Bytes& value,
                       std::int32_t* where) {
    return nbKeychainDeviceSet(service, account, value.data(), std::int32_t(value.size()), where);
}

// A get into a fresh 64-byte buffer filled with 0xEE, the length starting at -7: what came back,
// and whether buffer and length were left alone.
struct Got {
    std::int32_t status;
    std::int32_t length;
    Bytes value;  // the first `length` bytes when status is 0
    bool untouched;
};

template <typename GetFn>
Got get(GetFn fn, const char* service, const char* account, std::int32_t capacity = 64) {
    Bytes buffer(64, 0xEE);
    std::int32_t length = -7;
    const std::int32_t status = fn(service, account, buffer.data(), capacity, &length);
    Got got{status, length, {}, length == -7 && buffer == Bytes(64, 0xEE)};
    if (status == 0) got.value.assign(buffer.begin(), buffer.begin() + length);
    return got;
}

// An item added straight into one keychain, as another app or an older version would leave it.
void addDirect(const char* service, const char* account, const std::string& value,
               Keychain keychain) {
    security::Query query;
    query.service = service;
    query.account = account;
    query.useDataProtectionKeychain = keychain == Keychain::dataProtection;
    query.valueData = security::Data(value.data(), value.size());
    ASSERT_EQ(security::SecItemAdd(query), 0);
}

// Whether the item is stored with the accessibility class (none: whatever its class).
bool storedAs(const char* service, const char* account, Keychain keychain,
              std::optional<security::Accessibility> accessible) {
    security::Query query;
    query.service = service;
    query.account = account;
    query.useDataProtectionKeychain = keychain == Keychain::dataProtection;
    query.accessible = accessible;
    return security::SecItemCopyMatching(query, nullptr) == 0;
}

// The device item's accessibility class as stored in the keychain.
bool deviceOnly(const char* service, const char* account, Keychain keychain) {
    return storedAs(service, account, keychain,
                    security::Accessibility::afterFirstUnlockThisDeviceOnly);
}

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override { control::reset(); }
    void TearDown() override { control::reset(); }
};

TEST_F(KeychainTest, SetAddsThenReplacesAndGetReadsBack) {
    EXPECT_EQ(set("svc", "acct", bytes("first")), 0);
    EXPECT_EQ(set("svc", "acct", bytes("second")), 0);
    const Got got = get(nbKeychainGet, "svc", "acct");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.length, 6);
    EXPECT_EQ(got.value, bytes("second"));
    EXPECT_EQ(control::takeCalls(),
              (std::vector<Call>{{Function::update, Keychain::legacy, "svc", "acct"},
                                 {Function::add, Keychain::legacy, "svc", "acct"},
                                 {Function::update, Keychain::legacy, "svc", "acct"},
                                 {Function::copyMatching, Keychain::legacy, "svc", "acct"}}));
}

// The platform picks the plain item's accessibility: the add gives it no class of its own.
TEST_F(KeychainTest, ThePlainFamilyAddsItsItemWithNoAccessibilityClass) {
    ASSERT_EQ(set("svc", "acct", bytes("v")), 0);
    ASSERT_TRUE(storedAs("svc", "acct", Keychain::legacy, std::nullopt));
    for (const auto accessible : {security::Accessibility::afterFirstUnlockThisDeviceOnly,
                                  security::Accessibility::whenUnlockedThisDeviceOnly}) {
        EXPECT_FALSE(storedAs("svc", "acct", Keychain::legacy, accessible)) << int(accessible);
    }
}

TEST_F(KeychainTest, AnUpdateFailureOtherThanNotFoundIsReturnedWithoutAnAdd) {
    control::injectStatus(Function::update, std::nullopt, kLocked);
    EXPECT_EQ(set("svc", "acct", bytes("v")), kLocked);
    EXPECT_EQ(control::takeCalls().size(), 1u);
    EXPECT_EQ(get(nbKeychainGet, "svc", "acct").status, kNotFound);
}

// Another program added the item between the update that found nothing and the add: the set
// replaces that item's value instead of failing as a duplicate.
TEST_F(KeychainTest, AnAddThatFindsTheItemAddedMeanwhileUpdatesIt) {
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "device" : "plain");
        std::int32_t where = -1;
        ASSERT_EQ(device ? setDevice("svc", "acct", bytes("theirs"), &where)
                         : set("svc", "acct", bytes("theirs")),
                  0);
        control::takeCalls();
        control::injectStatus(Function::update, std::nullopt, kNotFound);
        control::injectStatus(Function::add, std::nullopt, security::errSecDuplicateItem);
        EXPECT_EQ(device ? setDevice("svc", "acct", bytes("ours"), &where)
                         : set("svc", "acct", bytes("ours")),
                  0);
        const auto calls = control::takeCalls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[2].function, Function::update);
        EXPECT_EQ(get(device ? nbKeychainDeviceGet : nbKeychainGet, "svc", "acct").value,
                  bytes("ours"));
    }
}

TEST_F(KeychainTest, GetCopiesWhenTheValueFitsAndOtherwiseOnlyTellsItsSize) {
    const std::string nuls("a\0b\0c", 5);
    struct Case {
        const char* what;
        std::string value;
        std::int32_t capacity;
        std::int32_t status;
    };
    const Case cases[] = {
        {"capacity n", "12345678", 8, 0}, {"capacity n - 1", "12345678", 7, 1},
        {"capacity 0", "1", 0, 1},        {"empty value", "", 0, 0},
        {"NUL bytes", nuls, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool device : {false, true}) {
            std::int32_t where = -1;
            ASSERT_EQ(device ? setDevice("s", c.what, bytes(c.value), &where)
                             : set("s", c.what, bytes(c.value)),
                      0);
            const Got got =
                get(device ? nbKeychainDeviceGet : nbKeychainGet, "s", c.what, c.capacity);
            EXPECT_EQ(got.status, c.status);
            EXPECT_EQ(got.length, std::int32_t(c.value.size()));
            if (c.status == 0) {
                EXPECT_EQ(got.value, bytes(c.value));
            }
        }
    }
}

TEST_F(KeychainTest, FailuresLeaveBufferAndLengthAlone) {
    struct Case {
        const char* what;
        std::int32_t (*fn)(const char*, const char*, std::uint8_t*, std::int32_t, std::int32_t*);
        const char* service;
        std::int32_t capacity;
        std::int32_t status;
    };
    const Case cases[] = {
        {"missing item", nbKeychainGet, "s", 64, kNotFound},
        {"missing device item", nbKeychainDeviceGet, "s", 64, kNotFound},
        {"negative capacity", nbKeychainGet, "s", -1, security::errSecParam},
        {"negative device capacity", nbKeychainDeviceGet, "s", -1, security::errSecParam},
        {"null service", nbKeychainGet, nullptr, 64, security::errSecParam},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Got got = get(c.fn, c.service, "a", c.capacity);
        EXPECT_EQ(got.status, c.status);
        EXPECT_TRUE(got.untouched);
    }
    std::int32_t length = 5;
    EXPECT_EQ(nbKeychainGet("s", "a", nullptr, 4, &length), security::errSecParam);
    EXPECT_EQ(nbKeychainGet("s", "a", nullptr, 0, nullptr), security::errSecParam);
}

TEST_F(KeychainTest, NegativeLengthsAndNullsAnswerParamWithoutAnyCall) {
    const std::uint8_t one = 1;
    std::int32_t where = -9;
    control::takeCalls();
    EXPECT_EQ(nbKeychainSet("s", "a", &one, -1), security::errSecParam);
    EXPECT_EQ(nbKeychainSet("s", "a", nullptr, 1), security::errSecParam);
    EXPECT_EQ(nbKeychainSet("s", nullptr, &one, 1), security::errSecParam);
    EXPECT_EQ(nbKeychainDeviceSet("s", "a", &one, -1, &where), security::errSecParam);
    EXPECT_EQ(nbKeychainDeviceSet("s", "a", &one, 1, nullptr), security::errSecParam);
    EXPECT_EQ(nbKeychainDelete(nullptr, "a"), security::errSecParam);
    EXPECT_EQ(nbKeychainDeviceDelete("s", nullptr), security::errSecParam);
    EXPECT_EQ(where, -9);
    EXPECT_TRUE(control::takeCalls().empty());
    // A null value of length 0 is the empty value.
    EXPECT_EQ(nbKeychainSet("s", "a", nullptr, 0), 0);
    EXPECT_EQ(get(nbKeychainGet, "s", "a").length, 0);
}

TEST_F(KeychainTest, DeletingAMissingItemSucceeds) {
    EXPECT_EQ(nbKeychainDelete("s", "a"), 0);
    EXPECT_EQ(nbKeychainDeviceDelete("s", "a"), 0);
    ASSERT_EQ(set("s", "a", bytes("v")), 0);
    EXPECT_EQ(nbKeychainDelete("s", "a"), 0);
    EXPECT_EQ(get(nbKeychainGet, "s", "a").status, kNotFound);
}

TEST_F(KeychainTest, DeviceSetUsesTheDataProtectionKeychainUnlessUnentitled) {
    std::int32_t where = -1;
    ASSERT_EQ(setDevice("s", "a", bytes("dp"), &where), 0);
    EXPECT_EQ(where, 1);
    EXPECT_TRUE(deviceOnly("s", "a", Keychain::dataProtection));

    control::setKeychainEntitled(false);
    control::takeCalls();
    where = -1;
    ASSERT_EQ(setDevice("s", "b", bytes("legacy"), &where), 0);
    EXPECT_EQ(where, 0);
    EXPECT_EQ(control::takeCalls(),
              (std::vector<Call>{{Function::update, Keychain::dataProtection, "s", "b"},
                                 {Function::update, Keychain::legacy, "s", "b"},
                                 {Function::add, Keychain::legacy, "s", "b"}}));
    EXPECT_TRUE(deviceOnly("s", "b", Keychain::legacy));
    EXPECT_EQ(get(nbKeychainDeviceGet, "s", "b").value, bytes("legacy"));
}

TEST_F(KeychainTest, DeviceSetReportsTheDataProtectionKeychainWhateverItsFailure) {
    control::injectStatus(Function::update, Keychain::dataProtection, kLocked);
    std::int32_t where = -1;
    EXPECT_EQ(setDevice("s", "a", bytes("v"), &where), kLocked);
    EXPECT_EQ(where, 1);
    EXPECT_EQ(control::takeCalls().size(), 1u);  // no legacy pass
}

TEST_F(KeychainTest, ADeviceItemUpdatedLaterKeepsItsAccessibilityClass) {
    std::int32_t where = -1;
    ASSERT_EQ(setDevice("s", "a", bytes("one"), &where), 0);
    ASSERT_EQ(setDevice("s", "a", bytes("two"), &where), 0);
    EXPECT_TRUE(deviceOnly("s", "a", Keychain::dataProtection));
    EXPECT_EQ(get(nbKeychainDeviceGet, "s", "a").value, bytes("two"));
}

TEST_F(KeychainTest, DeviceGetAsksTheLegacyKeychainOnlyAfterNotFoundOrNoEntitlement) {
    struct Case {
        const char* what;
        std::optional<std::int32_t> dataProtection;  // injected on the first pass; none: real
        std::int32_t status;
        std::size_t calls;
    };
    const Case cases[] = {
        {"not in the data-protection keychain", std::nullopt, 0, 2},
        {"unentitled", kNoEntitlement, 0, 2},
        {"locked", kLocked, kLocked, 1},
        {"not available", security::errSecNotAvailable, security::errSecNotAvailable, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        control::reset();
        addDirect("s", "a", "legacy", Keychain::legacy);
        if (c.dataProtection) {
            control::injectStatus(Function::copyMatching, Keychain::dataProtection,
                                  *c.dataProtection);
        }
        control::takeCalls();
        const Got got = get(nbKeychainDeviceGet, "s", "a");
        EXPECT_EQ(got.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(got.value, bytes("legacy"));
        } else {
            EXPECT_TRUE(got.untouched);
        }
        EXPECT_EQ(control::takeCalls().size(), c.calls);
    }
    // Found in the data-protection keychain: the legacy item is never looked at.
    control::reset();
    addDirect("s", "a", "legacy", Keychain::legacy);
    addDirect("s", "a", "dp", Keychain::dataProtection);
    EXPECT_EQ(get(nbKeychainDeviceGet, "s", "a").value, bytes("dp"));
}

TEST_F(KeychainTest, DeviceDeleteRunsBothPassesAndTheLegacyFailureWins) {
    constexpr std::int32_t kOther = -25293;
    struct Case {
        std::optional<std::int32_t> dataProtection;
        std::optional<std::int32_t> legacy;
        std::int32_t result;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0}, {kNoEntitlement, std::nullopt, 0},
        {kNotFound, kNotFound, 0},       {kLocked, std::nullopt, kLocked},
        {kLocked, kNotFound, kLocked},   {kNoEntitlement, kOther, kOther},
        {kLocked, kOther, kOther},       {std::nullopt, kLocked, kLocked},
    };
    for (const auto& c : cases) {
        control::reset();
        addDirect("s", "a", "dp", Keychain::dataProtection);
        addDirect("s", "a", "legacy", Keychain::legacy);
        if (c.dataProtection) {
            control::injectStatus(Function::remove, Keychain::dataProtection, *c.dataProtection);
        }
        if (c.legacy) control::injectStatus(Function::remove, Keychain::legacy, *c.legacy);
        control::takeCalls();
        EXPECT_EQ(nbKeychainDeviceDelete("s", "a"), c.result)
            << c.dataProtection.value_or(0) << " then " << c.legacy.value_or(0);
        EXPECT_EQ(control::takeCalls().size(), 2u);
    }
    // Without injections both copies are gone.
    control::reset();
    addDirect("s", "a", "dp", Keychain::dataProtection);
    addDirect("s", "a", "legacy", Keychain::legacy);
    EXPECT_EQ(nbKeychainDeviceDelete("s", "a"), 0);
    EXPECT_EQ(get(nbKeychainDeviceGet, "s", "a").status, kNotFound);
}

// The natives' protocol over the real function: an item that grows between the two calls.
TEST_F(KeychainTest, AnItemThatGrowsBetweenTheTwoCallsGivesTooSmallAndNoBytes) {
    ASSERT_EQ(set("s", "a", Bytes(5000, 1)), 0);
    int calls = 0;
    bool delivered = false;
    const std::int32_t status = jni::fetchBytesRetryOnce(
        4096,
        [&](char* buffer, std::int32_t capacity, std::int32_t* length) {
            const std::int32_t answer = nb_keychain_get(
                "s", "a", reinterpret_cast<std::uint8_t*>(buffer), capacity, length);
            if (++calls == 1) set("s", "a", Bytes(6000, 2));
            return answer;
        },
        [&](const unsigned char*, std::int32_t) { delivered = true; });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(delivered);
}

TEST_F(KeychainTest, NamesAreExactUtf8AndIllFormedBytesReadAsReplacementCharacters) {
    // U+1F600 and U+1F601 differ only outside the Basic Multilingual Plane.
    ASSERT_EQ(set("svc\xF0\x9F\x98\x80", "acct", bytes("grin")), 0);
    ASSERT_EQ(set("svc\xF0\x9F\x98\x81", "acct", bytes("beam")), 0);
    EXPECT_EQ(get(nbKeychainGet, "svc\xF0\x9F\x98\x80", "acct").value, bytes("grin"));
    EXPECT_EQ(get(nbKeychainGet, "svc\xF0\x9F\x98\x81", "acct").value, bytes("beam"));
    // Two different ill-formed bytes are both U+FFFD: one name, the service's as the account's.
    struct Names {
        const char* service;
        const char* account;
    };
    const struct {
        Names stored;
        Names sameItem[2];
    } illFormed[] = {
        {{"s", "a\xFF"}, {{"s", "a\xFE"}, {"s", "a\xEF\xBF\xBD"}}},
        {{"s\xFF", "b"}, {{"s\xFE", "b"}, {"s\xEF\xBF\xBD", "b"}}},
    };
    for (const auto& c : illFormed) {
        SCOPED_TRACE(std::string(c.stored.service) + "/" + c.stored.account);
        ASSERT_EQ(set(c.stored.service, c.stored.account, bytes(c.stored.account)), 0);
        for (const Names& names : c.sameItem) {
            EXPECT_EQ(get(nbKeychainGet, names.service, names.account).value,
                      bytes(c.stored.account));
        }
    }
    // Empty names are names too.
    ASSERT_EQ(set("", "", bytes("e")), 0);
    EXPECT_EQ(get(nbKeychainGet, "", "").value, bytes("e"));
}

// The deliverable's store with no session bus: every function answers "not available" at once.
TEST(KeychainWithoutSecretService, EveryFunctionAnswersNotAvailableAtOnce) {
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-no-bus", 1), 0);
    control::useSecretService();
    constexpr std::int32_t kNotAvailable = security::errSecNotAvailable;
    // The first call of a process also loads what it needs: untimed.
    EXPECT_EQ(nbKeychainDelete("warm", "up"), kNotAvailable);
    const auto start = std::chrono::steady_clock::now();
    std::int32_t where = -1;
    EXPECT_EQ(set("s", "a", bytes("v")), kNotAvailable);
    EXPECT_EQ(get(nbKeychainGet, "s", "a").status, kNotAvailable);
    EXPECT_EQ(nbKeychainDelete("s", "a"), kNotAvailable);
    EXPECT_EQ(setDevice("s", "a", bytes("v"), &where), kNotAvailable);
    EXPECT_EQ(where, 1);
    EXPECT_EQ(get(nbKeychainDeviceGet, "s", "a").status, kNotAvailable);
    EXPECT_EQ(nbKeychainDeviceDelete("s", "a"), kNotAvailable);
    // Not a speed target: the contract is that nothing waits for a service or a prompt.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    control::reset();
}

// A session bus that takes connections and never says a word, as a frozen or stopped bus daemon
// does: a listening UNIX socket in a private folder, whose pending connections the test counts.
class SilentBus {
public:
    SilentBus() {
        char folder[] = "/tmp/tessel-silent-bus-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        path_ = folder_ + "/bus";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path_.size() >= sizeof address.sun_path) return;
        path_.copy(address.sun_path, path_.size());
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        const bool listening =
            bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            listen(fd_, 64) == 0;
        if (!listening) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~SilentBus() {
        for (int connection : accepted_) close(connection);
        if (fd_ >= 0) close(fd_);
        if (!path_.empty()) unlink(path_.c_str());
        if (!folder_.empty()) rmdir(folder_.c_str());
    }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    bool ok() const { return fd_ >= 0; }
    std::string address() const { return "unix:path=" + path_; }
    // Accepts every connection made so far (and keeps it open, unanswered): how many there were,
    // waiting a while for the first one.
    int takeConnections() {
        int count = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (true) {
            for (int connection;
                 (connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                accepted_.push_back(connection);
                ++count;
            }
            if (count > 0 || std::chrono::steady_clock::now() > until) return count;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Waits (a while) until the client has closed every connection taken: its attempt on the
    // bus is over, so that the next call has to connect again.
    bool clientsGone() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int connection : accepted_) {
            char byte;
            while (recv(connection, &byte, 1, MSG_DONTWAIT) != 0) {
                if (std::chrono::steady_clock::now() > until) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return true;
    }

private:
    std::string folder_, path_;
    int fd_ = -1;
    std::vector<int> accepted_;
};

// Runs the call on a thread of its own and gives its answer; a call still running after a
// generous bound is a hang, which ends the test program rather than the whole test run.
std::int32_t withoutHanging(const char* what, const std::function<std::int32_t()>& call) {
    std::packaged_task<std::int32_t()> task(call);
    std::future<std::int32_t> answer = task.get_future();
    std::thread(std::move(task)).detach();
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "%s never returned: the silent bus held it\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    return answer.get();
}

// Every function gives up on the silent bus within its bound, answers "not available"
// as when there is no bus, and the next call connects again instead of keeping a dead bus.
TEST(KeychainWithoutSecretService, ABusThatAcceptsAndNeverSpeaksIsNotAvailable) {
    SilentBus bus;
    ASSERT_TRUE(bus.ok());
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1), 0);
    control::useSecretService();
    const Bytes value = bytes("v");
    std::int32_t where = -1;
    const struct {
        const char* what;
        std::function<std::int32_t()> call;
    } calls[] = {
        {"set", [&] { return set("s", "a", value); }},
        {"get", [] { return get(nbKeychainGet, "s", "a").status; }},
        {"delete", [] { return nbKeychainDelete("s", "a"); }},
        {"device set", [&] { return setDevice("s", "a", value, &where); }},
        {"device get", [] { return get(nbKeychainDeviceGet, "s", "a").status; }},
        {"device delete", [] { return nbKeychainDeviceDelete("s", "a"); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(withoutHanging(c.what, c.call), security::errSecNotAvailable);
        EXPECT_GE(bus.takeConnections(), 1);
        EXPECT_TRUE(bus.clientsGone());
    }
    EXPECT_EQ(where, 1);
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-no-bus", 1), 0);
    control::reset();
}

// A session bus that authenticates every client and then never answers: it takes the SASL
// exchange (D-Bus's EXTERNAL mechanism) as a bus daemon does, then reads what the client sends
// (its Hello) and says nothing, as a bus daemon that froze after the handshake.
class MuteAfterAuthBus {
public:
    MuteAfterAuthBus() {
        char folder[] = "/tmp/tessel-mute-bus-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        path_ = folder_ + "/bus";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path_.size() >= sizeof address.sun_path) return;
        path_.copy(address.sun_path, path_.size());
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 64) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        server_ = std::thread([this] { serve(); });
    }
    ~MuteAfterAuthBus() {
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
        if (server_.joinable()) server_.join();
        hangUp();
        for (std::thread& client : clients_) client.join();
        for (int client : open_) close(client);
        if (fd_ >= 0) close(fd_);
        if (!path_.empty()) unlink(path_.c_str());
        if (!folder_.empty()) rmdir(folder_.c_str());
    }
    MuteAfterAuthBus(const MuteAfterAuthBus&) = delete;
    MuteAfterAuthBus& operator=(const MuteAfterAuthBus&) = delete;

    bool ok() const { return fd_ >= 0; }
    std::string address() const { return "unix:path=" + path_; }
    int connections() const { return connections_.load(); }
    // How many clients have closed their end (before hangUp).
    int closedByClients() const { return closed_.load(); }
    // Ends every client's connection, as the daemon's end would.
    void hangUp() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int client : open_) shutdown(client, SHUT_RDWR);
    }

private:
    void serve() {
        for (int client; (client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ++connections_;
            std::lock_guard<std::mutex> lock(mutex_);
            open_.push_back(client);
            clients_.emplace_back([this, client] {
                talk(client);
                ++closed_;
            });
        }
    }
    // Until the client closes the connection.
    static void talk(int client) {
        std::string line;
        bool begun = false;
        for (char c; read(client, &c, 1) == 1;) {
            if (begun || c != '\n') {
                if (!begun) line += c;
                continue;
            }
            std::string reply;
            // A bare AUTH asks for the mechanisms; AUTH EXTERNAL logs in, with the client's id
            // or after a DATA exchange that gives it.
            constexpr const char* kOk = "OK 0123456789abcdef0123456789abcdef\r\n";
            if (line.find("AUTH\r") != std::string::npos) reply = "REJECTED EXTERNAL\r\n";
            if (line.find("AUTH EXTERNAL ") != std::string::npos) reply = kOk;
            if (line.find("AUTH EXTERNAL\r") != std::string::npos) reply = "DATA\r\n";
            if (line.rfind("DATA", 0) == 0) reply = kOk;
            if (line.rfind("NEGOTIATE_UNIX_FD", 0) == 0) reply = "AGREE_UNIX_FD\r\n";
            if (line.rfind("BEGIN", 0) == 0) begun = true;  // from here on: silence
            // The client may have gone already: no SIGPIPE for the test program.
            if (!reply.empty() && send(client, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
            line.clear();
        }
    }

    std::string folder_, path_;
    int fd_ = -1;
    std::thread server_;
    std::mutex mutex_;  // guards the two lists, which the accepting thread fills
    std::vector<std::thread> clients_;
    std::vector<int> open_;
    std::atomic<int> connections_{0};
    std::atomic<int> closed_{0};
};

// A bus that authenticates and never answers the client's Hello: every call answers "not
// available" within the bound and closes the connection it gave up on, leaving nothing behind.
TEST(KeychainWithoutSecretService, ABusThatAuthenticatesAndThenSaysNothingIsNotAvailable) {
    MuteAfterAuthBus bus;
    ASSERT_TRUE(bus.ok());
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1), 0);
    control::useSecretService();
    for (int call = 0; call < 3; ++call) {
        std::packaged_task<std::int32_t()> task([] { return get(nbKeychainGet, "s", "a").status; });
        std::future<std::int32_t> answer = task.get_future();
        std::thread(std::move(task)).detach();
        // Far below D-Bus's usual 25 s: an answer only the Hello's time-out would bring is a hang.
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            std::fprintf(stderr, "the keychain waited for the bus's Hello\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
        EXPECT_EQ(answer.get(), security::errSecNotAvailable);
    }
    // Each call gave up on its own connection and closed it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bus.closedByClients() < bus.connections() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(bus.connections(), 1);
    EXPECT_EQ(bus.closedByClients(), bus.connections());
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-no-bus", 1), 0);
    control::reset();
}

}  // namespace
}  // namespace tessel::keychain
