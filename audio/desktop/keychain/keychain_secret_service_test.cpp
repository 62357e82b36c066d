// The keychain functions against a real Secret Service: run only by
// testing/with_private_keyring.sh, inside a private D-Bus session (never against the user's own
// keyring).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "audio/desktop/keychain/keychain.h"
#include "platform/security/control.h"

namespace tessel::keychain {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int32_t kNotAvailable = security::errSecNotAvailable;

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

struct Got {
    std::int32_t status;
    Bytes value;
};

Got get(bool device, const char* service, const char* account) {
    Bytes buffer(8192);
    std::int32_t length = 0;
    const std::int32_t status = (device ? nbKeychainDeviceGet : nbKeychainGet)(
        service, account, buffer.data(), std::int32_t(buffer.size()), &length);
    if (status != 0) return {status, {}};
    buffer.resize(std::size_t(length));
    return {status, buffer};
}

// The six keychain functions on one item of service "s", each giving its status.
std::vector<std::function<std::int32_t()>> everyFunction(const std::string& account) {
    const Bytes value = bytes("v");
    return {
        [=] { return nbKeychainSet("s", account.c_str(), value.data(), 1); },
        [=] { return get(false, "s", account.c_str()).status; },
        [=] { return nbKeychainDelete("s", account.c_str()); },
        [=] {
            std::int32_t where = -1;
            return nbKeychainDeviceSet("s", account.c_str(), value.data(), 1, &where);
        },
        [=] { return get(true, "s", account.c_str()).status; },
        [=] { return nbKeychainDeviceDelete("s", account.c_str()); },
    };
}

// Every function answers the status, each without waiting long: nothing waits on an absent,
// silent or locked service (not a speed target; a wait here would be a prompt or a hang, such
// as D-Bus's usual 25 s bound on a call, so the bound leaves room for a loaded machine).
void expectAll(std::int32_t status) {
    // The first call also loads what a process needs, and waits the whole bound for a silent
    // service: untimed.
    nbKeychainDelete("warm", "up");
    for (const auto& call : everyFunction("a")) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(call(), status);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

void onPipe(int) {}

// GLib's sockets, once set up, would leave SIGPIPE ignored for the whole process and for every
// program it starts. In a fresh process (the death test runs this binary again), a watcher reads
// the disposition without pause while eight threads make their first keychain calls at once:
// not even for a moment may the handler the process had be replaced.
TEST(SignalDispositions, KeychainCallsNeverTouchTheSigpipeHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct sigaction mine {};
            mine.sa_handler = onPipe;
            sigemptyset(&mine.sa_mask);
            mine.sa_flags = SA_RESTART;
            sigaction(SIGPIPE, &mine, nullptr);
            security::control::useSecretService();

            std::atomic<bool> calling{true};
            std::atomic<int> changes{0};
            std::thread watcher([&] {
                while (calling.load()) {
                    struct sigaction now {};
                    sigaction(SIGPIPE, nullptr, &now);
                    if (now.sa_handler != onPipe || (now.sa_flags & SA_RESTART) == 0) ++changes;
                }
            });
            std::vector<std::thread> callers;
            std::atomic<int> failures{0};
            for (int t = 0; t < 8; ++t) {
                callers.emplace_back([t, &failures] {
                    const std::string account = "pipe-" + std::to_string(t);
                    const Bytes value = bytes(account);
                    for (int i = 0; i < 5; ++i) {
                        if (nbKeychainSet("svc", account.c_str(), value.data(),
                                          std::int32_t(value.size())) != 0 ||
                            get(false, "svc", account.c_str()).value != value ||
                            nbKeychainDelete("svc", account.c_str()) != 0) {
                            ++failures;
                        }
                    }
                });
            }
            for (auto& caller : callers) caller.join();
            calling = false;
            watcher.join();
            std::exit(changes.load() == 0 && failures.load() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// On the bare bus, before any keyring runs.
TEST(NoSecretService, ABusWithoutTheServiceAnswersNotAvailable) {
    security::control::useSecretService();
    expectAll(kNotAvailable);
}

// A process that owns the service's name but never answers: the first call gives up at the
// bound, and the next ones, asking the still silent service briefly first, sooner.
TEST(NoSecretService, AServiceThatNeverAnswersIsNotAvailable) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(address, nullptr);
    GDBusConnection* silent = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    ASSERT_NE(silent, nullptr);
    // Drops every method call addressed to it, so nothing is ever answered.
    g_dbus_connection_add_filter(
        silent,
        [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
            if (incoming &&
                g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
                g_object_unref(message);
                return nullptr;
            }
            return message;
        },
        nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        silent, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);

    security::control::useSecretService();
    expectAll(kNotAvailable);
    g_dbus_connection_close_sync(silent, nullptr, nullptr);
    g_object_unref(silent);
}

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        security::control::useSecretService();
        // The keyring may still be settling on a loaded machine (the sanitizer builds): ask
        // until it answers, for a few seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (nbKeychainDelete("svc", "acct") == kNotAvailable &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        nbKeychainDeviceDelete("svc", "device");
    }
};

TEST_F(SecretServiceTest, SetGetReplaceAndDelete) {
    const Bytes first = bytes(std::string("one\0two", 7));
    ASSERT_EQ(nbKeychainSet("svc", "acct", first.data(), std::int32_t(first.size())), 0);
    EXPECT_EQ(get(false, "svc", "acct").value, first);

    const Bytes second(5000, 0x5A);
    ASSERT_EQ(nbKeychainSet("svc", "acct", second.data(), std::int32_t(second.size())), 0);
    EXPECT_EQ(get(false, "svc", "acct").value, second);

    Bytes small(16);
    std::int32_t length = 0;
    EXPECT_EQ(nbKeychainGet("svc", "acct", small.data(), 16, &length), 1);
    EXPECT_EQ(length, 5000);

    EXPECT_EQ(nbKeychainDelete("svc", "acct"), 0);
    EXPECT_EQ(get(false, "svc", "acct").status, security::errSecItemNotFound);
    EXPECT_EQ(nbKeychainDelete("svc", "acct"), 0);
}

TEST_F(SecretServiceTest, EmptyValuesAndNamesOutsideTheBasicPlaneRoundTrip) {
    ASSERT_EQ(nbKeychainSet("svc", "acct", nullptr, 0), 0);
    const Got empty = get(false, "svc", "acct");
    EXPECT_EQ(empty.status, 0);
    EXPECT_TRUE(empty.value.empty());

    const Bytes grin = bytes("grin"), beam = bytes("beam");
    ASSERT_EQ(nbKeychainSet("svc", "\xF0\x9F\x98\x80", grin.data(), 4), 0);
    ASSERT_EQ(nbKeychainSet("svc", "\xF0\x9F\x98\x81", beam.data(), 4), 0);
    EXPECT_EQ(get(false, "svc", "\xF0\x9F\x98\x80").value, grin);
    EXPECT_EQ(get(false, "svc", "\xF0\x9F\x98\x81").value, beam);
    nbKeychainDelete("svc", "\xF0\x9F\x98\x80");
    nbKeychainDelete("svc", "\xF0\x9F\x98\x81");
}

TEST_F(SecretServiceTest, DeviceSetGetAndDeleteAcrossBothKeychains) {
    const Bytes value = bytes("device-bound");
    std::int32_t where = -1;
    ASSERT_EQ(
        nbKeychainDeviceSet("svc", "device", value.data(), std::int32_t(value.size()), &where), 0);
    EXPECT_EQ(where, 1);
    EXPECT_EQ(get(true, "svc", "device").value, value);
    // Not a plain item: that one lives in the legacy keychain.
    EXPECT_EQ(get(false, "svc", "device").status, security::errSecItemNotFound);

    security::control::setKeychainEntitled(false);
    const Bytes legacy = bytes("legacy");
    ASSERT_EQ(nbKeychainDeviceSet("svc", "device", legacy.data(), 6, &where), 0);
    EXPECT_EQ(where, 0);
    EXPECT_EQ(get(true, "svc", "device").value, legacy);
    security::control::setKeychainEntitled(true);
    EXPECT_EQ(get(true, "svc", "device").value, value);

    EXPECT_EQ(nbKeychainDeviceDelete("svc", "device"), 0);
    EXPECT_EQ(get(true, "svc", "device").status, security::errSecItemNotFound);
}

// The keychain's items as libsecret names them: its schema, and the attributes of a plain item
// of service "svc" (the caller's table).
SecretSchema keychainSchema() {
    SecretSchema schema{};
    schema.name = "com.quorvane.tessel.Keychain";
    schema.flags = SECRET_SCHEMA_NONE;
    const char* names[] = {"class", "service", "account", "keychain", "synchronizable"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        schema.attributes[i] = {names[i], SECRET_SCHEMA_ATTRIBUTE_STRING};
    }
    return schema;
}

GHashTable* attributes(const char* account) {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("class"), const_cast<char*>("genp"));
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>("svc"));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account));
    g_hash_table_insert(table, const_cast<char*>("keychain"), const_cast<char*>("legacy"));
    g_hash_table_insert(table, const_cast<char*>("synchronizable"), const_cast<char*>("0"));
    return table;
}

// How many items the keyring holds for the plain item of service "svc" and the account, as its
// own search tells.
int storedCopies(const char* account) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return -1;
    GVariantBuilder wanted;
    g_variant_builder_init(&wanted, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&wanted, "{ss}", "xdg:schema", "com.quorvane.tessel.Keychain");
    g_variant_builder_add(&wanted, "{ss}", "service", "svc");
    g_variant_builder_add(&wanted, "{ss}", "account", account);
    g_variant_builder_add(&wanted, "{ss}", "keychain", "legacy");
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "SearchItems", g_variant_new("(a{ss})", &wanted), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr) return -1;
    int count = 0;
    for (gsize list = 0; list < 2; ++list) {
        GVariant* paths = g_variant_get_child_value(reply, list);
        count += int(g_variant_n_children(paths));
        g_variant_unref(paths);
    }
    g_variant_unref(reply);
    return count;
}

// Items are kept as libsecret keeps them (its schema name, attributes and encrypted transfer):
// what it stored before is read, and what is stored now, it reads.
TEST_F(SecretServiceTest, ItemsAreSharedWithLibsecret) {
    const SecretSchema schema = keychainSchema();

    // Every byte value, NULs included, and a length that is no multiple of the cipher's block.
    Bytes theirs(300);
    for (std::size_t i = 0; i < theirs.size(); ++i) theirs[i] = std::uint8_t(i * 7);
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(theirs.data()),
                                          gssize(theirs.size()), "application/octet-stream");
    GHashTable* stored = attributes("libsecret");
    GError* error = nullptr;
    ASSERT_TRUE(secret_password_storev_binary_sync(&schema, stored, SECRET_COLLECTION_DEFAULT,
                                                   "svc", value, nullptr, &error))
        << (error != nullptr ? error->message : "");
    secret_value_unref(value);
    g_hash_table_unref(stored);
    EXPECT_EQ(get(false, "svc", "libsecret").value, theirs);
    EXPECT_EQ(nbKeychainDelete("svc", "libsecret"), 0);

    const Bytes ours = bytes(std::string("ours\0\xff", 6));
    ASSERT_EQ(nbKeychainSet("svc", "ours", ours.data(), std::int32_t(ours.size())), 0);
    GHashTable* wanted = attributes("ours");
    SecretValue* found = secret_password_lookupv_binary_sync(&schema, wanted, nullptr, &error);
    g_hash_table_unref(wanted);
    ASSERT_NE(found, nullptr) << (error != nullptr ? error->message : "not found");
    gsize length = 0;
    const gchar* data = secret_value_get(found, &length);
    EXPECT_EQ(Bytes(data, data + length), ours);
    secret_value_unref(found);
    nbKeychainDelete("svc", "ours");
}

// Another program deletes the item again and again while this one sets, reads and deletes it:
// an item gone between a search and its use (gnome-keyring then answers "Object does not exist
// at path") is missing, never a failure.
TEST_F(SecretServiceTest, AnItemAnotherProgramDeletesMeanwhileIsMissingNeverAFailure) {
    std::atomic<bool> racing{true};
    std::thread other([&] {
        const SecretSchema schema = keychainSchema();
        while (racing.load()) {
            GHashTable* wanted = attributes("raced");
            secret_password_clearv_sync(&schema, wanted, nullptr, nullptr);
            g_hash_table_unref(wanted);
        }
    });
    std::map<std::string, std::map<std::int32_t, int>> answers;
    const Bytes value = bytes("raced");
    for (int i = 0; i < 150; ++i) {
        ++answers["set"][nbKeychainSet("svc", "raced", value.data(), 5)];
        ++answers["get"][get(false, "svc", "raced").status];
        ++answers["delete"][nbKeychainDelete("svc", "raced")];
    }
    racing = false;
    other.join();
    const std::map<std::string, std::vector<std::int32_t>> allowed = {
        {"set", {0}}, {"get", {0, security::errSecItemNotFound}}, {"delete", {0}}};
    for (const auto& [function, statuses] : answers) {
        for (const auto& [status, count] : statuses) {
            const auto& ok = allowed.at(function);
            EXPECT_NE(std::find(ok.begin(), ok.end(), status), ok.end())
                << function << " answered " << status << " " << count << " times";
        }
    }
}

// Threads of one process setting a new item at once store one item, not one each.
TEST_F(SecretServiceTest, ConcurrentFirstSetsInOneProcessStoreOneItem) {
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(nbKeychainDelete("svc", "first"), 0);
        std::vector<std::thread> setters;
        std::atomic<int> failures{0};
        for (int t = 0; t < 8; ++t) {
            setters.emplace_back([&, t] {
                const Bytes value = bytes("value " + std::to_string(t));
                if (nbKeychainSet("svc", "first", value.data(), std::int32_t(value.size())) != 0) {
                    ++failures;
                }
            });
        }
        for (auto& setter : setters) setter.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(storedCopies("first"), 1) << "round " << round;
    }
    nbKeychainDelete("svc", "first");
}

// A method call on the session bus, its reply or null (the reply is the caller's).
GVariant* callOnBus(const char* destination, const char* path, const char* interface,
                    const char* method, GVariant* parameters) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    GVariant* reply =
        g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(bus);
    return reply;
}

// A method of the bus itself about the Secret Service's name, its one value (of `format`).
template <typename T>
bool askBusAboutService(const char* method, const char* format, T* value) {
    GVariant* reply =
        callOnBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                  g_variant_new("(s)", "org.freedesktop.secrets"));
    if (reply == nullptr) return false;
    g_variant_get(reply, format, value);
    g_variant_unref(reply);
    return true;
}

// A method of the Secret Service itself; whether it answered.
bool callService(const char* method, GVariant* parameters) {
    GVariant* reply = callOnBus("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                "org.freedesktop.Secret.Service", method, parameters);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";

// The process that owns the Secret Service's name on the session bus.
pid_t secretServiceProcess() {
    guint32 pid = 0;
    return askBusAboutService("GetConnectionUnixProcessID", "(u)", &pid) ? pid_t(pid) : -1;
}

// A keyring daemon stopped in the middle of calls (a frozen process), for longer than the bound,
// while eight threads keep calling: every call ends within the bound, answering either as before
// or "not available", and the first call after the daemon goes on works again.
TEST_F(SecretServiceTest, AServiceStoppedDuringCallsIsNotAvailableWithinTheBoundThenWorksAgain) {
    const Bytes value = bytes("before");
    ASSERT_EQ(nbKeychainSet("svc", "acct", value.data(), std::int32_t(value.size())), 0);
    const pid_t daemon = secretServiceProcess();
    ASSERT_GT(daemon, 0);

    constexpr auto kBound = std::chrono::seconds(5);
    std::atomic<bool> calling{true};
    std::atomic<int> late{0}, unavailable{0}, other{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&, t] {
            const auto calls = everyFunction("stall-" + std::to_string(t));
            for (std::size_t i = 0; calling.load(); ++i) {
                const auto start = std::chrono::steady_clock::now();
                const std::int32_t status = calls[i % calls.size()]();
                if (std::chrono::steady_clock::now() - start >= kBound) ++late;
                if (status == kNotAvailable) {
                    ++unavailable;
                } else if (status != 0) {
                    ++other;
                }
            }
        });
    }
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Not an assertion: the callers must be joined whatever happens.
    EXPECT_EQ(kill(daemon, SIGSTOP), 0);
    {
        Resume resume{daemon};
        std::this_thread::sleep_for(std::chrono::seconds(7));
        calling = false;
        for (auto& caller : callers) caller.join();
    }
    EXPECT_EQ(late.load(), 0);
    EXPECT_EQ(other.load(), 0);
    EXPECT_GE(unavailable.load(), 8);

    // Resumed: the next call is answered (the daemon first works off what it was sent).
    EXPECT_EQ(get(false, "svc", "acct").value, value);
    const Bytes after = bytes("after");
    EXPECT_EQ(nbKeychainSet("svc", "acct", after.data(), std::int32_t(after.size())), 0);
    EXPECT_EQ(get(false, "svc", "acct").value, after);
    EXPECT_EQ(nbKeychainDelete("svc", "acct"), 0);
}

// Whether the Secret Service's name has an owner on the session bus (as wanted) within a while.
bool waitForOwner(bool wanted) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        gboolean owned = FALSE;
        if (askBusAboutService("NameHasOwner", "(b)", &owned) && (owned != FALSE) == wanted) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A keyring daemon that ends and starts again (the user's session restarting it) is a new
// service process: the connections kept from before open a session with it, and the items it
// keeps on disk read as before.
TEST_F(SecretServiceTest, ARestartedServiceIsUsedAgainWithANewSession) {
    const Bytes value = bytes("kept");
    ASSERT_EQ(nbKeychainSet("svc", "acct", value.data(), std::int32_t(value.size())), 0);
    ASSERT_EQ(get(false, "svc", "acct").value, value);
    const pid_t daemon = secretServiceProcess();
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(kill(daemon, SIGTERM), 0);
    ASSERT_TRUE(waitForOwner(false));
    EXPECT_EQ(get(false, "svc", "acct").status, kNotAvailable);

    FILE* keyring =
        popen("gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1", "w");
    ASSERT_NE(keyring, nullptr);
    std::fputs("throwaway", keyring);
    ASSERT_EQ(pclose(keyring), 0);
    ASSERT_TRUE(waitForOwner(true));
    EXPECT_EQ(get(false, "svc", "acct").value, value);
    const Bytes after = bytes("after");
    EXPECT_EQ(nbKeychainSet("svc", "acct", after.data(), std::int32_t(after.size())), 0);
    EXPECT_EQ(get(false, "svc", "acct").value, after);
    EXPECT_EQ(nbKeychainDelete("svc", "acct"), 0);
}

// Without a default collection an item could only be added by creating one, which prompts for
// its password: the add answers "interaction not allowed" instead, and items already kept are
// still read, replaced and deleted.
TEST_F(SecretServiceTest, WithoutADefaultCollectionNothingIsAddedAndNothingPrompts) {
    const Bytes value = bytes("kept");
    ASSERT_EQ(nbKeychainSet("svc", "acct", value.data(), std::int32_t(value.size())), 0);
    ASSERT_TRUE(callService("SetAlias", g_variant_new("(so)", "default", "/")));
    struct Restore {
        ~Restore() { callService("SetAlias", g_variant_new("(so)", "default", kLoginCollection)); }
    } restore;

    const Bytes other = bytes("other");
    EXPECT_EQ(nbKeychainSet("svc", "new", other.data(), std::int32_t(other.size())),
              security::errSecInteractionNotAllowed);
    EXPECT_EQ(get(false, "svc", "new").status, security::errSecItemNotFound);
    EXPECT_EQ(nbKeychainSet("svc", "acct", other.data(), std::int32_t(other.size())), 0);
    EXPECT_EQ(get(false, "svc", "acct").value, other);
    EXPECT_EQ(nbKeychainDelete("svc", "acct"), 0);
}

// Last: it leaves the keyring locked. Items of a locked keyring would need the user's password.
TEST_F(SecretServiceTest, ALockedKeyringAnswersInteractionNotAllowedWithoutAPrompt) {
    const Bytes value = bytes("v");
    ASSERT_EQ(nbKeychainSet("s", "a", value.data(), 1), 0);
    std::int32_t where = -1;
    ASSERT_EQ(nbKeychainDeviceSet("s", "a", value.data(), 1, &where), 0);

    GVariantBuilder collections;
    g_variant_builder_init(&collections, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&collections, "o", kLoginCollection);
    ASSERT_TRUE(callService("Lock", g_variant_new("(ao)", &collections)));

    expectAll(security::errSecInteractionNotAllowed);
    // A new item would have to go into the locked collection.
    EXPECT_EQ(nbKeychainSet("s", "new", value.data(), 1), security::errSecInteractionNotAllowed);
}

}  // namespace
}  // namespace tessel::keychain
