// The keychain items in the Secret Service of the desktop session, through libsecret. The
// service is looked for without D-Bus activation and asked with short bounds, so a machine
// without one answers errSecNotAvailable at once; nothing is ever unlocked or created in a way
// that would prompt, so a locked keyring answers errSecInteractionNotAllowed.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "platform/security/item_store.h"

namespace security {
namespace {

// Bound on the probe that finds the service, and on the connection to the session bus before
// it: a desktop's bus and keyring answer in milliseconds, and callers must learn "not
// available" well within a second, even from the device family's two passes.
constexpr int kProbeTimeoutMs = 250;
// Bound on each call once the service has answered the probe.
constexpr int kCallTimeoutMs = 5000;

constexpr const char* kBusName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
// Values are bytes, never text.
constexpr const char* kContentType = "application/octet-stream";

// One schema for every item: its primary attributes and its accessibility class.
const SecretSchema* schema() {
    static const SecretSchema kSchema = [] {
        SecretSchema s{};
        s.name = "com.quorvane.tessel.Keychain";
        s.flags = SECRET_SCHEMA_NONE;
        const char* names[] = {"class",    "service",        "account",
                               "keychain", "synchronizable", "accessible"};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            s.attributes[i] = {names[i], SECRET_SCHEMA_ATTRIBUTE_STRING};
        }
        return s;
    }();
    return &kSchema;
}

// How libsecret's and D-Bus's failures read as keychain statuses; anything else is
// errSecInternalComponent.
struct ErrorStatus {
    GQuark (*domain)();
    int code;
    OSStatus status;
};
const ErrorStatus kErrorStatuses[] = {
    {secret_error_get_quark, SECRET_ERROR_IS_LOCKED, errSecInteractionNotAllowed},
    {secret_error_get_quark, SECRET_ERROR_NO_SUCH_OBJECT, errSecItemNotFound},
    {secret_error_get_quark, SECRET_ERROR_ALREADY_EXISTS, errSecDuplicateItem},
    {secret_error_get_quark, SECRET_ERROR_PROTOCOL, errSecDecode},
    {g_dbus_error_quark, G_DBUS_ERROR_SERVICE_UNKNOWN, errSecNotAvailable},
    {g_dbus_error_quark, G_DBUS_ERROR_NAME_HAS_NO_OWNER, errSecNotAvailable},
    {g_dbus_error_quark, G_DBUS_ERROR_NO_REPLY, errSecNotAvailable},
    {g_dbus_error_quark, G_DBUS_ERROR_TIMEOUT, errSecNotAvailable},
    {g_dbus_error_quark, G_DBUS_ERROR_TIMED_OUT, errSecNotAvailable},
    {g_dbus_error_quark, G_DBUS_ERROR_DISCONNECTED, errSecNotAvailable},
    {g_dbus_error_quark, G_DBUS_ERROR_NO_SERVER, errSecNotAvailable},
    {g_dbus_error_quark, G_DBUS_ERROR_UNKNOWN_OBJECT, errSecItemNotFound},
    {g_dbus_error_quark, G_DBUS_ERROR_ACCESS_DENIED, errSecInteractionNotAllowed},
    {g_io_error_quark, G_IO_ERROR_TIMED_OUT, errSecNotAvailable},
    {g_io_error_quark, G_IO_ERROR_CLOSED, errSecNotAvailable},
    {g_io_error_quark, G_IO_ERROR_NOT_FOUND, errSecNotAvailable},
    {g_io_error_quark, G_IO_ERROR_CONNECTION_REFUSED, errSecNotAvailable},
    {g_io_error_quark, G_IO_ERROR_BROKEN_PIPE, errSecNotAvailable},
    {g_io_error_quark, G_IO_ERROR_CONNECTION_CLOSED, errSecNotAvailable},
    {g_io_error_quark, G_IO_ERROR_CANCELLED, errSecInteractionNotAllowed},
};

// Frees a GError on every path and reads its status.
class Error {
public:
    Error() = default;
    ~Error() {
        if (error_ != nullptr) g_error_free(error_);
    }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    GError** out() { return &error_; }
    OSStatus status() const {
        if (error_ == nullptr) return errSecInternalComponent;
        for (const auto& entry : kErrorStatuses) {
            if (error_->domain == entry.domain() && error_->code == entry.code) {
                return entry.status;
            }
        }
        return errSecInternalComponent;
    }

private:
    GError* error_ = nullptr;
};

template <typename T>
struct Unref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref<T>>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

// The items a search found, released with their list.
class Items {
public:
    explicit Items(GList* list) : list_(list) {}
    ~Items() { g_list_free_full(list_, g_object_unref); }
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;
    std::vector<SecretItem*> all() const {
        std::vector<SecretItem*> items;
        for (GList* l = list_; l != nullptr; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(item), kCallTimeoutMs);
            items.push_back(item);
        }
        return items;
    }

private:
    GList* list_;
};

const char* keychainName(Keychain keychain) {
    return keychain == Keychain::dataProtection ? "data-protection" : "legacy";
}

const char* accessibleName(Accessibility accessible) {
    switch (accessible) {
        case Accessibility::afterFirstUnlockThisDeviceOnly:
            return "after-first-unlock-this-device-only";
        case Accessibility::whenUnlockedThisDeviceOnly:
            return "when-unlocked-this-device-only";
    }
    return "";
}

// The schema's attributes for a match; the texts live as long as the table does.
class Attributes {
public:
    explicit Attributes(const ItemMatch& match) {
        table_ = g_hash_table_new(g_str_hash, g_str_equal);
        put("class", "genp");
        put("keychain", keychainName(match.keychain));
        put("synchronizable", match.synchronizable ? "1" : "0");
        if (match.service) put("service", *match.service);
        if (match.account) put("account", *match.account);
        if (match.accessible) put("accessible", accessibleName(*match.accessible));
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* table() const { return table_; }

private:
    void put(const char* name, std::string value) {
        texts_.push_back(std::make_unique<std::string>(std::move(value)));
        g_hash_table_insert(table_, const_cast<char*>(name),
                            const_cast<char*>(texts_.back()->c_str()));
    }
    GHashTable* table_;
    std::vector<std::unique_ptr<std::string>> texts_;
};

// Cancels its cancellable once the bound has passed, unless it is destroyed first. GLib's
// connection to the session bus has no time-out of its own: a bus that accepts the connection
// and never answers (a frozen or stopped daemon) would hold the caller forever.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds bound)
        : cancellable_(withWakeUp(g_cancellable_new())),
          watcher_([this, bound] { watch(bound); }) {}
    ~Deadline() {
        {
            tessel::MutexLock lock(mutex_);
            ended_ = true;
        }
        changed_.signalAll();
        watcher_.join();
        g_cancellable_release_fd(cancellable_.get());
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }

private:
    // The descriptor that wakes a waiting connection is made now, before the watcher exists,
    // rather than by whichever of the two threads comes first.
    static GCancellable* withWakeUp(GCancellable* cancellable) {
        GPollFD wakeUp;
        g_cancellable_make_pollfd(cancellable, &wakeUp);
        return cancellable;
    }

    void watch(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        {
            tessel::MutexLock lock(mutex_);
            while (!ended_ && changed_.waitUntil(mutex_, deadline)) {
            }
            if (ended_) return;
        }
        g_cancellable_cancel(cancellable_.get());
    }

    Ref<GCancellable> cancellable_;
    tessel::Mutex mutex_;
    tessel::CondVar changed_;
    bool ended_ GUARDED_BY(mutex_) = false;
    std::thread watcher_;  // last: it starts once everything it reads exists
};

// How long a caller waits for the connection attempt, beyond the attempt's own bound on
// reaching the bus: an attempt that gives up at its bound ends before its callers stop waiting.
constexpr int kConnectWaitMarginMs = 100;

// GLib's socket class sets SIGPIPE to "ignore" for the whole process when it is first set up: a
// JVM reports its handler as modified, and every child process would inherit the disposition.
// GLib's sockets send with MSG_NOSIGNAL on Linux, so the disposition the process had is put back.
void setUpSocketsKeepingSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction previous {};
        const bool saved = sigaction(SIGPIPE, nullptr, &previous) == 0;
        g_type_class_unref(g_type_class_ref(G_TYPE_SOCKET));
        if (saved) sigaction(SIGPIPE, &previous, nullptr);
    });
}

// Connects to the session bus on a thread of its own. GLib cancels its connection and
// authentication when asked, but then sends the bus its Hello with D-Bus's default time-out
// (25 s) and no way to cancel it, so a bus that authenticates and then says nothing would hold
// the caller. Callers wait for the attempt within the bound and answer "not available" after
// it; while an attempt still runs, later callers wait for that one instead of starting another.
class BusConnector {
public:
    static BusConnector& shared() {
        static BusConnector* connector = new BusConnector;  // outlives every attempt
        return *connector;
    }

    // The session bus; none when there is none or the attempt did not end within the bound.
    Ref<GDBusConnection> connect() EXCLUDES(mutex_) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(kProbeTimeoutMs + kConnectWaitMarginMs);
        tessel::MutexLock lock(mutex_);
        // The connection an attempt made, kept (as GLib keeps the session bus) until it closes.
        if (bus_ && g_dbus_connection_is_closed(bus_.get())) bus_.reset();
        if (!bus_) {
            if (!connecting_) {
                connecting_ = true;
                try {
                    std::thread([this] { attempt(); }).detach();
                } catch (const std::system_error&) {
                    connecting_ = false;
                    return nullptr;
                }
            }
            const std::uint64_t awaited = attempts_ + 1;
            while (attempts_ < awaited && changed_.waitUntil(mutex_, deadline)) {
            }
            // Still connecting (a bus that has not answered its Hello): not available.
            if (!bus_) return nullptr;
        }
        return Ref<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(bus_.get())));
    }

private:
    void attempt() EXCLUDES(mutex_) {
        setUpSocketsKeepingSignals();
        Ref<GDBusConnection> bus;
        {
            Deadline deadline{std::chrono::milliseconds(kProbeTimeoutMs)};
            bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), nullptr));
        }
        // The bus going away must never end our process.
        if (bus) g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
        {
            tessel::MutexLock lock(mutex_);
            bus_ = std::move(bus);
            connecting_ = false;
            ++attempts_;
        }
        changed_.signalAll();
    }

    tessel::Mutex mutex_;
    tessel::CondVar changed_;
    bool connecting_ GUARDED_BY(mutex_) = false;
    std::uint64_t attempts_ GUARDED_BY(mutex_) = 0;  // attempts ended so far
    Ref<GDBusConnection> bus_ GUARDED_BY(mutex_);    // none when the last attempt failed
};

// The session bus, connected within the probe's bound (BusConnector); none when there is no
// bus or it did not answer in time. A failed attempt is not kept, so the next call connects
// afresh.
Ref<GDBusConnection> sessionBus() {
    return BusConnector::shared().connect();
}

// Whether a Secret Service owns its name on the session bus and answers, both within the probe's
// bound; on success *connection holds the bus, so that libsecret finds it made. No activation:
// starting a keyring daemon on demand could prompt for its password.
OSStatus probe(Ref<GDBusConnection>* connection) {
    Error error;
    Ref<GDBusConnection> bus = sessionBus();
    if (!bus) return errSecNotAvailable;
    std::unique_ptr<GVariant, VariantUnref> owned(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kBusName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kProbeTimeoutMs, nullptr, error.out()));
    if (!owned) return errSecNotAvailable;
    gboolean hasOwner = FALSE;
    g_variant_get(owned.get(), "(b)", &hasOwner);
    if (!hasOwner) return errSecNotAvailable;
    // A property the service itself serves, so a stuck daemon shows.
    std::unique_ptr<GVariant, VariantUnref> answer(g_dbus_connection_call_sync(
        bus.get(), kBusName, kServicePath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kServiceInterface, "Collections"), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kProbeTimeoutMs, nullptr, error.out()));
    if (!answer) return errSecNotAvailable;
    *connection = std::move(bus);
    return errSecSuccess;
}

class SecretServiceStore final : public ItemStore {
public:
    OSStatus add(const ItemMatch& item, const Data& value) override {
        Ref<SecretService> service;
        if (OSStatus status = connect(&service); status != errSecSuccess) return status;
        ItemMatch identity = item;
        identity.accessible.reset();
        Error error;
        Items found(search(service.get(), identity, error.out()));
        if (error.out()[0] != nullptr) return fail(error);
        if (!found.all().empty()) return errSecDuplicateItem;
        // Only an existing, unlocked default collection: creating or unlocking one prompts.
        Ref<SecretCollection> collection(
            secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                             SECRET_COLLECTION_NONE, nullptr, error.out()));
        if (!collection) {
            return error.out()[0] != nullptr ? fail(error) : errSecInteractionNotAllowed;
        }
        if (secret_collection_get_locked(collection.get())) return errSecInteractionNotAllowed;
        g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(collection.get()), kCallTimeoutMs);
        Attributes attributes(item);
        Value secret = secretOf(value);
        const std::string label = item.service.value_or("");
        Ref<SecretItem> created(
            secret_item_create_sync(collection.get(), schema(), attributes.table(), label.c_str(),
                                    secret.get(), SECRET_ITEM_CREATE_NONE, nullptr, error.out()));
        return created ? errSecSuccess : fail(error);
    }

    OSStatus update(const ItemMatch& match, const Data& value) override {
        return forEachUnlocked(match, [&](SecretItem* item, GError** error) {
            Value secret = secretOf(value);
            return secret_item_set_secret_sync(item, secret.get(), nullptr, error) != FALSE;
        });
    }

    OSStatus copyFirst(const ItemMatch& match, std::optional<Data>* value) override {
        Ref<SecretService> service;
        if (OSStatus status = connect(&service); status != errSecSuccess) return status;
        Error error;
        Items found(search(service.get(), match, error.out()));
        if (error.out()[0] != nullptr) return fail(error);
        const auto items = found.all();
        if (items.empty()) return errSecItemNotFound;
        SecretItem* item = items.front();
        if (secret_item_get_locked(item)) return errSecInteractionNotAllowed;
        if (value == nullptr) return errSecSuccess;
        Value secret(secret_item_get_secret(item));
        if (!secret) {
            if (!secret_item_load_secret_sync(item, nullptr, error.out())) return fail(error);
            secret.reset(secret_item_get_secret(item));
            if (!secret) return errSecInteractionNotAllowed;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(secret.get(), &length);
        *value = Data(bytes, length);
        return errSecSuccess;
    }

    OSStatus remove(const ItemMatch& match) override {
        return forEachUnlocked(match, [](SecretItem* item, GError** error) {
            return secret_item_delete_sync(item, nullptr, error) != FALSE;
        });
    }

private:
    static Value secretOf(const Data& value) {
        return Value(secret_value_new(reinterpret_cast<const gchar*>(value.bytes()),
                                      gssize(value.size()), kContentType));
    }

    static GList* search(SecretService* service, const ItemMatch& match, GError** error) {
        Attributes attributes(match);
        return secret_service_search_sync(service, schema(), attributes.table(),
                                          SecretSearchFlags(SECRET_SEARCH_ALL), nullptr, error);
    }

    // Applies fn to every match; a locked match refuses the whole call before anything changes.
    template <typename Fn>
    static OSStatus forEachUnlocked(const ItemMatch& match, Fn&& fn) {
        Ref<SecretService> service;
        if (OSStatus status = connect(&service); status != errSecSuccess) return status;
        Error error;
        Items found(search(service.get(), match, error.out()));
        if (error.out()[0] != nullptr) return fail(error);
        const auto items = found.all();
        if (items.empty()) return errSecItemNotFound;
        for (SecretItem* item : items) {
            if (secret_item_get_locked(item)) return errSecInteractionNotAllowed;
        }
        for (SecretItem* item : items) {
            Error failure;
            if (!fn(item, failure.out())) return fail(failure);
        }
        return errSecSuccess;
    }

    // The service, after the probe has shown it answers. The probe's connection is held until
    // libsecret has its own reference, so libsecret reuses it instead of connecting unbounded.
    static OSStatus connect(Ref<SecretService>* service) {
        Ref<GDBusConnection> bus;
        if (OSStatus status = probe(&bus); status != errSecSuccess) {
            // A service that went away must not be reused when one comes back.
            secret_service_disconnect();
            return status;
        }
        Error error;
        service->reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
        if (!*service) return fail(error);
        g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service->get()), kCallTimeoutMs);
        return errSecSuccess;
    }

    static OSStatus fail(const Error& error) {
        const OSStatus status = error.status();
        if (status == errSecNotAvailable) secret_service_disconnect();
        return status;
    }
};

}  // namespace

std::shared_ptr<ItemStore> secretServiceStore() {
    return std::make_shared<SecretServiceStore>();
}

}  // namespace security
