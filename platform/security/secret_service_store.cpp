// The keychain items in the Secret Service of the desktop session, spoken over D-Bus with sd-bus.
//
// libsecret is unfit here: it makes its D-Bus proxies with GDBus's 25 s bound, which no caller
// can shorten; it leaves work queued on GLib's default main context, which nothing runs in a JVM
// process, so every call left memory behind; and GLib sets SIGPIPE to "ignore" for the whole
// process when its sockets are first set up. sd-bus bounds every call, keeps nothing but what is
// read, and sends with MSG_NOSIGNAL without touching any signal.
//
// The service is never activated (a keyring daemon started on demand could prompt for its
// password) and nothing is unlocked or created in a way that would prompt, so a missing service
// answers errSecNotAvailable and a locked keyring errSecInteractionNotAllowed. Items keep the
// attributes and schema name that libsecret gave them, so items stored before are found.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "platform/security/item_store.h"
#include "platform/security/openssl_owned.h"

namespace security {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bound on one store call's requests together, connecting included. A keychain function waits
// the full bound at most once (a second pass then meets the stall bound below), so each one
// ends within 5 s.
constexpr milliseconds kCallBound{4500};
// Once a request found the service silent, the next calls first ask it with this bound, so that
// callers learn "not available" at once while it stays silent, and work again once it answers.
constexpr milliseconds kStalledBound{250};
// Idle connections kept for later calls; more concurrent callers open and close their own.
constexpr std::size_t kIdleConnections = 8;

constexpr const char* kBusName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kNoPrompt = "/";
// libsecret's schema name, stored with every item and matched by every search.
constexpr const char* kSchemaName = "com.quorvane.tessel.Keychain";
// Secrets cross the bus encrypted: a Diffie-Hellman agreement in the 1024-bit IETF group, the
// key derived with HKDF-SHA-256, values in AES-128-CBC with PKCS #7 padding.
constexpr const char* kAlgorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
constexpr std::size_t kKeySize = 16;
constexpr std::size_t kIvSize = 16;
// Values are bytes, never text.
constexpr const char* kContentType = "application/octet-stream";

// How the error names of an answer read as keychain statuses (a request left unanswered is
// timedOut's); any other is errSecInternalComponent.
struct ErrorStatus {
    const char* name;
    OSStatus status;
};
constexpr ErrorStatus kErrorStatuses[] = {
    {"org.freedesktop.Secret.Error.IsLocked", errSecInteractionNotAllowed},
    {"org.freedesktop.Secret.Error.NoSuchObject", errSecItemNotFound},
    {"org.freedesktop.DBus.Error.ServiceUnknown", errSecNotAvailable},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", errSecNotAvailable},
    {"org.freedesktop.DBus.Error.Disconnected", errSecNotAvailable},
    {"org.freedesktop.DBus.Error.NoServer", errSecNotAvailable},
    {"org.freedesktop.DBus.Error.UnknownObject", errSecItemNotFound},
    {"org.freedesktop.DBus.Error.AccessDenied", errSecInteractionNotAllowed},
};

bool timedOut(int result, const sd_bus_error& error) {
    return result == -ETIMEDOUT ||
           sd_bus_error_has_names(&error, SD_BUS_ERROR_NO_REPLY, SD_BUS_ERROR_TIMEOUT,
                                  "org.freedesktop.DBus.Error.TimedOut");
}

OSStatus statusOf(const sd_bus_error& error) {
    for (const auto& entry : kErrorStatuses) {
        if (sd_bus_error_has_name(&error, entry.name)) return entry.status;
    }
    return errSecInternalComponent;
}

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;

class BusError {
public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* get() { return &error_; }
    const sd_bus_error& operator*() const { return error_; }

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// The point by which a call must be done.
class Bound {
public:
    explicit Bound(milliseconds within) : until_(Clock::now() + within) {}
    Bound earlier(milliseconds within) const {
        Bound other(within);
        other.until_ = std::min(other.until_, until_);
        return other;
    }
    // What is left, in microseconds: never 0, which sd-bus reads as "its own default".
    std::uint64_t usecLeft() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(until_ - Clock::now()).count();
        return left > 0 ? std::uint64_t(left) : 1;
    }
    bool passed() const { return Clock::now() >= until_; }

private:
    Clock::time_point until_;
};

// ---- The session's encryption ----

using Bytes = std::vector<std::uint8_t>;
using Key = Wiped<kKeySize>;
// The shared value's size: the 1024-bit prime's.
constexpr std::size_t kSharedSize = 128;

// A key of the group, with its public half (p and g only: a public key, else a key pair).
Pkey groupKey(const BIGNUM* publicValue) {
    Owned<BIGNUM> prime(BN_get_rfc2409_prime_1024(nullptr));
    Owned<BIGNUM> generator(BN_new());
    Owned<OSSL_PARAM_BLD> build(OSSL_PARAM_BLD_new());
    if (!prime || !generator || !build || BN_set_word(generator.get(), 2) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_FFC_P, prime.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_FFC_G, generator.get()) != 1 ||
        (publicValue != nullptr &&
         OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PUB_KEY, publicValue) != 1)) {
        return nullptr;
    }
    Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(build.get()));
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key,
                          publicValue != nullptr ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEY_PARAMETERS,
                          params.get()) != 1) {
        return nullptr;
    }
    Pkey made(key);
    if (publicValue != nullptr) return made;
    Owned<EVP_PKEY_CTX> generate(EVP_PKEY_CTX_new_from_pkey(nullptr, made.get(), nullptr));
    EVP_PKEY* pair = nullptr;
    if (!generate || EVP_PKEY_keygen_init(generate.get()) != 1 ||
        EVP_PKEY_generate(generate.get(), &pair) != 1) {
        return nullptr;
    }
    return Pkey(pair);
}

// Our half of the agreement: the key pair and its public value as unsigned big-endian bytes.
struct Agreement {
    Pkey pair;
    Bytes publicBytes;
};

std::optional<Agreement> startAgreement() {
    Agreement agreement{groupKey(nullptr), {}};
    BIGNUM* raw = nullptr;
    if (!agreement.pair ||
        EVP_PKEY_get_bn_param(agreement.pair.get(), OSSL_PKEY_PARAM_PUB_KEY, &raw) != 1) {
        return std::nullopt;
    }
    Owned<BIGNUM> value(raw);
    agreement.publicBytes.resize(std::size_t(BN_num_bytes(value.get())));
    BN_bn2bin(value.get(), agreement.publicBytes.data());
    return agreement;
}

// The AES key from our pair and the service's public value: the shared value padded to the
// prime's length, through HKDF-SHA-256 without salt or info.
bool finishAgreement(const Agreement& agreement, const Bytes& servicePublic, Key* key) {
    Owned<BIGNUM> peerValue(BN_bin2bn(servicePublic.data(), int(servicePublic.size()), nullptr));
    if (!peerValue) return false;
    Pkey peer = groupKey(peerValue.get());
    Owned<EVP_PKEY_CTX> derive(EVP_PKEY_CTX_new_from_pkey(nullptr, agreement.pair.get(), nullptr));
    Wiped<kSharedSize> shared;
    std::size_t sharedSize = shared.bytes.size();
    if (!peer || !derive || EVP_PKEY_derive_init(derive.get()) != 1 ||
        EVP_PKEY_CTX_set_dh_pad(derive.get(), 1) != 1 ||
        EVP_PKEY_derive_set_peer_ex(derive.get(), peer.get(), 1) != 1 ||
        EVP_PKEY_derive(derive.get(), shared.bytes.data(), &sharedSize) != 1 ||
        sharedSize != kSharedSize) {
        return false;
    }
    Owned<EVP_KDF> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    Owned<EVP_KDF_CTX> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, shared.bytes.data(), kSharedSize),
        OSSL_PARAM_construct_end()};
    return ctx && EVP_KDF_derive(ctx.get(), key->bytes.data(), kKeySize, params) == 1;
}

// A value encrypted for the service: the initialisation vector and the cipher text.
struct Sealed {
    Bytes iv;
    Bytes cipher;
};

std::optional<Sealed> seal(const Key& key, const Data& value) {
    Sealed sealed{Bytes(kIvSize), Bytes(value.size() + kIvSize)};
    Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    int last = 0;
    if (!ctx || RAND_bytes(sealed.iv.data(), int(kIvSize)) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.bytes.data(),
                           sealed.iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), sealed.cipher.data(), &written, value.bytes(),
                          int(value.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), sealed.cipher.data() + written, &last) != 1) {
        return std::nullopt;
    }
    sealed.cipher.resize(std::size_t(written) + std::size_t(last));
    return sealed;
}

std::optional<Data> open(const Key& key, const Bytes& iv, const Bytes& cipher) {
    if (iv.size() != kIvSize || cipher.empty() || cipher.size() % kIvSize != 0) {
        return std::nullopt;
    }
    WipedBuffer plain(cipher.size() + kIvSize);
    Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    int last = 0;
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.bytes.data(), iv.data()) !=
            1 ||
        EVP_DecryptUpdate(ctx.get(), plain.data(), &written, cipher.data(), int(cipher.size())) !=
            1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &last) != 1) {
        return std::nullopt;
    }
    return Data(plain.data(), std::size_t(written) + std::size_t(last));
}

// ---- Item attributes ----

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

using Attributes = std::vector<std::pair<const char*, std::string>>;

// The attributes a match stores or searches for, libsecret's schema name among them.
Attributes attributesOf(const ItemMatch& match) {
    Attributes attributes = {{"xdg:schema", kSchemaName},
                             {"class", "genp"},
                             {"keychain", keychainName(match.keychain)},
                             {"synchronizable", match.synchronizable ? "1" : "0"}};
    if (match.service) attributes.emplace_back("service", *match.service);
    if (match.account) attributes.emplace_back("account", *match.account);
    if (match.accessible) attributes.emplace_back("accessible", accessibleName(*match.accessible));
    return attributes;
}

int appendAttributes(sd_bus_message* message, const Attributes& attributes) {
    int r = sd_bus_message_open_container(message, 'a', "{ss}");
    for (const auto& [name, value] : attributes) {
        if (r >= 0) r = sd_bus_message_append(message, "{ss}", name, value.c_str());
    }
    return r >= 0 ? sd_bus_message_close_container(message) : r;
}

// A secret as the service's methods take it: (session, parameters, value, content type).
int appendSecret(sd_bus_message* message, const std::string& session, const Sealed& sealed) {
    int r = sd_bus_message_open_container(message, 'r', "oayays");
    if (r >= 0) r = sd_bus_message_append(message, "o", session.c_str());
    if (r >= 0) r = sd_bus_message_append_array(message, 'y', sealed.iv.data(), sealed.iv.size());
    if (r >= 0) {
        r = sd_bus_message_append_array(message, 'y', sealed.cipher.data(), sealed.cipher.size());
    }
    if (r >= 0) r = sd_bus_message_append(message, "s", kContentType);
    return r >= 0 ? sd_bus_message_close_container(message) : r;
}

int readBytes(sd_bus_message* message, Bytes* bytes) {
    const void* data = nullptr;
    std::size_t size = 0;
    const int r = sd_bus_message_read_array(message, 'y', &data, &size);
    if (r > 0) {
        bytes->assign(static_cast<const std::uint8_t*>(data),
                      static_cast<const std::uint8_t*>(data) + size);
    }
    return r;
}

// One connection to the session bus, with the session it opened with the service's current
// owner (sessions belong to the connection and the service process that made them).
struct Connection {
    Bus bus;
    std::string sessionOwner;
    std::string session;
    Key key;
};

// The items a search found.
struct Found {
    std::vector<std::string> unlocked;
    std::vector<std::string> locked;
    std::string owner;  // the service process that answered
};

class SecretServiceStore;

// One store call: a connection from the pool, every request within the call's bound.
class Exchange {
public:
    explicit Exchange(SecretServiceStore& store);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // errSecSuccess once a connection is ready (and a silent service has answered again).
    OSStatus status() const { return status_; }

    OSStatus search(const ItemMatch& match, Found* found);
    // The value of an unlocked item.
    OSStatus secretOf(const Found& found, const std::string& item, std::optional<Data>* value);
    OSStatus setSecret(const Found& found, const std::string& item, const Data& value);
    OSStatus remove(const std::string& item);
    // Adds an item to the default collection, when it exists and is unlocked.
    OSStatus create(const Found& found, const ItemMatch& item, const Data& value);

private:
    Message newCall(const char* path, const char* interface, const char* member);
    OSStatus call(const Message& request, const Bound& bound, Message* reply);
    OSStatus connect(const Bound& bound);
    OSStatus ensureSession(const std::string& owner);
    OSStatus propertyOf(const char* path, const char* interface, const char* name,
                        const Bound& bound, Message* reply);

    SecretServiceStore& store_;
    Bound bound_;
    std::unique_ptr<Connection> connection_;
    bool healthy_ = true;  // whether the connection may serve later calls
    OSStatus status_ = errSecSuccess;
};

class SecretServiceStore final : public ItemStore {
public:
    OSStatus add(const ItemMatch& item, const Data& value) override {
        Exchange exchange(*this);
        if (exchange.status() != errSecSuccess) return exchange.status();
        ItemMatch identity = item;
        identity.accessible.reset();
        Found found;
        if (OSStatus status = exchange.search(identity, &found); status != errSecSuccess) {
            return status;
        }
        if (!found.unlocked.empty() || !found.locked.empty()) return errSecDuplicateItem;
        return exchange.create(found, item, value);
    }

    OSStatus update(const ItemMatch& match, const Data& value) override {
        Exchange exchange(*this);
        Found found;
        if (OSStatus status = unlockedMatches(exchange, match, &found); status != errSecSuccess) {
            return status;
        }
        for (const auto& item : found.unlocked) {
            if (OSStatus status = exchange.setSecret(found, item, value); status != errSecSuccess) {
                return status;
            }
        }
        return errSecSuccess;
    }

    OSStatus copyFirst(const ItemMatch& match, std::optional<Data>* value) override {
        Exchange exchange(*this);
        if (exchange.status() != errSecSuccess) return exchange.status();
        Found found;
        if (OSStatus status = exchange.search(match, &found); status != errSecSuccess) {
            return status;
        }
        if (found.unlocked.empty()) {
            return found.locked.empty() ? errSecItemNotFound : errSecInteractionNotAllowed;
        }
        if (value == nullptr) return errSecSuccess;
        return exchange.secretOf(found, found.unlocked.front(), value);
    }

    OSStatus remove(const ItemMatch& match) override {
        Exchange exchange(*this);
        Found found;
        if (OSStatus status = unlockedMatches(exchange, match, &found); status != errSecSuccess) {
            return status;
        }
        for (const auto& item : found.unlocked) {
            if (OSStatus status = exchange.remove(item); status != errSecSuccess) return status;
        }
        return errSecSuccess;
    }

private:
    friend class Exchange;

    // Every match, all unlocked: a locked one refuses the whole call before anything changes.
    static OSStatus unlockedMatches(Exchange& exchange, const ItemMatch& match, Found* found) {
        if (exchange.status() != errSecSuccess) return exchange.status();
        if (OSStatus status = exchange.search(match, found); status != errSecSuccess) {
            return status;
        }
        if (!found->locked.empty()) return errSecInteractionNotAllowed;
        return found->unlocked.empty() ? errSecItemNotFound : errSecSuccess;
    }

    std::unique_ptr<Connection> takeIdle() EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        if (idle_.empty()) return nullptr;
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        return connection;
    }

    void giveBack(std::unique_ptr<Connection> connection) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        if (idle_.size() < kIdleConnections) idle_.push_back(std::move(connection));
    }

    tessel::Mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_ GUARDED_BY(mutex_);
    // Whether the last request the service or the bus left unanswered has had no answer since.
    std::atomic<bool> silent_{false};
};

Exchange::Exchange(SecretServiceStore& store) : store_(store), bound_(kCallBound) {
    // While the service is silent, a short bound tells the caller at once; once it answers
    // again, the call goes on with its full bound.
    const bool silent = store_.silent_.load();
    const Bound first = silent ? bound_.earlier(kStalledBound) : bound_;
    status_ = connect(first);
    if (status_ == errSecSuccess && silent) {
        Message reply;
        status_ = propertyOf(kServicePath, kServiceInterface, "Collections", first, &reply);
    }
}

// Drops what arrived beside the replies (the bus's greeting, a late answer, the connection's
// end), so nothing builds up in an idle connection: whether it is still open.
bool drainedAndOpen(sd_bus* bus) {
    int r = 0;
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    return r == 0 && sd_bus_is_open(bus) > 0;
}

Exchange::~Exchange() {
    if (connection_ && healthy_ && drainedAndOpen(connection_->bus.get())) {
        store_.giveBack(std::move(connection_));
    }
}

OSStatus Exchange::connect(const Bound& bound) {
    while ((connection_ = store_.takeIdle())) {
        if (drainedAndOpen(connection_->bus.get())) return errSecSuccess;
    }
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0) return errSecNotAvailable;
    auto connection = std::make_unique<Connection>();
    connection->bus.reset(raw);
    // sd-bus would wait for the bus's greeting with a bound of its own; the call's bound rules.
    while (sd_bus_is_ready(raw) <= 0) {
        int r = sd_bus_process(raw, nullptr);
        if (r == 0) {
            if (bound.passed()) {
                store_.silent_ = true;
                return errSecNotAvailable;
            }
            r = sd_bus_wait(raw, bound.usecLeft());
        }
        if (r < 0) return errSecNotAvailable;
    }
    connection_ = std::move(connection);
    return errSecSuccess;
}

Message Exchange::newCall(const char* path, const char* interface, const char* member) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(connection_->bus.get(), &raw, kBusName, path, interface,
                                       member) < 0) {
        return nullptr;
    }
    Message message(raw);
    // Never start a keyring daemon on demand.
    if (sd_bus_message_set_auto_start(raw, 0) < 0) return nullptr;
    return message;
}

OSStatus Exchange::call(const Message& request, const Bound& bound, Message* reply) {
    if (!request) return errSecInternalComponent;
    BusError error;
    sd_bus_message* raw = nullptr;
    const int r =
        sd_bus_call(connection_->bus.get(), request.get(), bound.usecLeft(), error.get(), &raw);
    reply->reset(raw);
    if (r >= 0) {
        store_.silent_ = false;
        return errSecSuccess;
    }
    if (timedOut(r, *error)) {
        store_.silent_ = true;
        healthy_ = false;
        return errSecNotAvailable;
    }
    // sd-bus names its own failures too (after their errno): a closed connection tells them
    // from a refusal the service sent.
    if (sd_bus_is_open(connection_->bus.get()) <= 0) {
        healthy_ = false;
        return errSecNotAvailable;
    }
    store_.silent_ = false;
    return statusOf(*error);
}

OSStatus Exchange::propertyOf(const char* path, const char* interface, const char* name,
                              const Bound& bound, Message* reply) {
    Message request = newCall(path, kPropertiesInterface, "Get");
    if (request && sd_bus_message_append(request.get(), "ss", interface, name) < 0) {
        request.reset();
    }
    return call(request, bound, reply);
}

OSStatus Exchange::search(const ItemMatch& match, Found* found) {
    Message request = newCall(kServicePath, kServiceInterface, "SearchItems");
    if (request && appendAttributes(request.get(), attributesOf(match)) < 0) request.reset();
    Message reply;
    if (OSStatus status = call(request, bound_, &reply); status != errSecSuccess) return status;
    char** unlocked = nullptr;
    char** locked = nullptr;
    const int r = sd_bus_message_read_strv(reply.get(), &unlocked);
    const int s = r >= 0 ? sd_bus_message_read_strv(reply.get(), &locked) : r;
    for (char** list : {unlocked, locked}) {
        for (char** path = list; path != nullptr && *path != nullptr; ++path) {
            (list == unlocked ? found->unlocked : found->locked).emplace_back(*path);
            free(*path);
        }
        free(list);
    }
    if (r < 0 || s < 0) return errSecDecode;
    const char* sender = sd_bus_message_get_sender(reply.get());
    found->owner = sender != nullptr ? sender : "";
    return errSecSuccess;
}

// A session with the service process that answered the search, opened once per connection and
// process: the service forgets it when either goes away.
OSStatus Exchange::ensureSession(const std::string& owner) {
    if (!connection_->session.empty() && connection_->sessionOwner == owner) {
        return errSecSuccess;
    }
    connection_->session.clear();
    std::optional<Agreement> agreement = startAgreement();
    if (!agreement) return errSecInternalComponent;
    Message request = newCall(kServicePath, kServiceInterface, "OpenSession");
    if (request && (sd_bus_message_append(request.get(), "s", kAlgorithm) < 0 ||
                    sd_bus_message_open_container(request.get(), 'v', "ay") < 0 ||
                    sd_bus_message_append_array(request.get(), 'y', agreement->publicBytes.data(),
                                                agreement->publicBytes.size()) < 0 ||
                    sd_bus_message_close_container(request.get()) < 0)) {
        request.reset();
    }
    Message reply;
    if (OSStatus status = call(request, bound_, &reply); status != errSecSuccess) return status;
    Bytes servicePublic;
    const char* path = nullptr;
    if (sd_bus_message_enter_container(reply.get(), 'v', "ay") <= 0 ||
        readBytes(reply.get(), &servicePublic) <= 0 ||
        sd_bus_message_exit_container(reply.get()) < 0 ||
        sd_bus_message_read(reply.get(), "o", &path) <= 0) {
        return errSecDecode;
    }
    if (!finishAgreement(*agreement, servicePublic, &connection_->key)) return errSecDecode;
    connection_->session = path;
    connection_->sessionOwner = owner;
    return errSecSuccess;
}

OSStatus Exchange::secretOf(const Found& found, const std::string& item,
                            std::optional<Data>* value) {
    if (OSStatus status = ensureSession(found.owner); status != errSecSuccess) return status;
    Message request = newCall(item.c_str(), kItemInterface, "GetSecret");
    if (request && sd_bus_message_append(request.get(), "o", connection_->session.c_str()) < 0) {
        request.reset();
    }
    Message reply;
    if (OSStatus status = call(request, bound_, &reply); status != errSecSuccess) return status;
    const char* session = nullptr;
    Bytes iv;
    Bytes cipher;
    if (sd_bus_message_enter_container(reply.get(), 'r', "oayays") <= 0 ||
        sd_bus_message_read(reply.get(), "o", &session) <= 0 || readBytes(reply.get(), &iv) <= 0 ||
        readBytes(reply.get(), &cipher) <= 0) {
        return errSecDecode;
    }
    std::optional<Data> opened = open(connection_->key, iv, cipher);
    if (!opened) return errSecDecode;
    *value = std::move(opened);
    return errSecSuccess;
}

OSStatus Exchange::setSecret(const Found& found, const std::string& item, const Data& value) {
    if (OSStatus status = ensureSession(found.owner); status != errSecSuccess) return status;
    std::optional<Sealed> sealed = seal(connection_->key, value);
    if (!sealed) return errSecInternalComponent;
    Message request = newCall(item.c_str(), kItemInterface, "SetSecret");
    if (request && appendSecret(request.get(), connection_->session, *sealed) < 0) request.reset();
    Message reply;
    return call(request, bound_, &reply);
}

OSStatus Exchange::remove(const std::string& item) {
    Message request = newCall(item.c_str(), kItemInterface, "Delete");
    Message reply;
    if (OSStatus status = call(request, bound_, &reply); status != errSecSuccess) return status;
    const char* prompt = nullptr;
    if (sd_bus_message_read(reply.get(), "o", &prompt) <= 0) return errSecDecode;
    // A deletion that needs the user's confirmation is never prompted for.
    return std::strcmp(prompt, kNoPrompt) == 0 ? errSecSuccess : errSecInteractionNotAllowed;
}

OSStatus Exchange::create(const Found& found, const ItemMatch& item, const Data& value) {
    // Only an existing, unlocked default collection: creating or unlocking one prompts.
    Message request = newCall(kServicePath, kServiceInterface, "ReadAlias");
    if (request && sd_bus_message_append(request.get(), "s", "default") < 0) request.reset();
    Message reply;
    if (OSStatus status = call(request, bound_, &reply); status != errSecSuccess) return status;
    const char* path = nullptr;
    if (sd_bus_message_read(reply.get(), "o", &path) <= 0) return errSecDecode;
    if (std::strcmp(path, kNoPrompt) == 0) return errSecInteractionNotAllowed;
    const std::string collection = path;

    Message property;
    if (OSStatus status =
            propertyOf(collection.c_str(), kCollectionInterface, "Locked", bound_, &property);
        status != errSecSuccess) {
        return status;
    }
    int locked = 0;
    if (sd_bus_message_enter_container(property.get(), 'v', "b") <= 0 ||
        sd_bus_message_read(property.get(), "b", &locked) <= 0) {
        return errSecDecode;
    }
    if (locked != 0) return errSecInteractionNotAllowed;

    if (OSStatus status = ensureSession(found.owner); status != errSecSuccess) return status;
    std::optional<Sealed> sealed = seal(connection_->key, value);
    if (!sealed) return errSecInternalComponent;
    const std::string label = item.service.value_or("");
    Message create = newCall(collection.c_str(), kCollectionInterface, "CreateItem");
    sd_bus_message* m = create.get();
    if (m != nullptr &&
        (sd_bus_message_open_container(m, 'a', "{sv}") < 0 ||
         sd_bus_message_append(m, "{sv}", "org.freedesktop.Secret.Item.Label", "s", label.c_str()) <
             0 ||
         sd_bus_message_open_container(m, 'e', "sv") < 0 ||
         sd_bus_message_append(m, "s", "org.freedesktop.Secret.Item.Attributes") < 0 ||
         sd_bus_message_open_container(m, 'v', "a{ss}") < 0 ||
         appendAttributes(m, attributesOf(item)) < 0 || sd_bus_message_close_container(m) < 0 ||
         sd_bus_message_close_container(m) < 0 || sd_bus_message_close_container(m) < 0 ||
         appendSecret(m, connection_->session, *sealed) < 0 ||
         sd_bus_message_append(m, "b", 0) < 0)) {
        create.reset();
    }
    Message created;
    if (OSStatus status = call(create, bound_, &created); status != errSecSuccess) return status;
    const char* itemPath = nullptr;
    const char* prompt = nullptr;
    if (sd_bus_message_read(created.get(), "oo", &itemPath, &prompt) <= 0) return errSecDecode;
    return std::strcmp(prompt, kNoPrompt) == 0 ? errSecSuccess : errSecInteractionNotAllowed;
}

}  // namespace

std::shared_ptr<ItemStore> secretServiceStore() {
    return std::make_shared<SecretServiceStore>();
}

}  // namespace security
