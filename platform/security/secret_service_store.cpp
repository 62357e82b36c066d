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
//
// An operation's requests share its deadline; requests that do not need each other's answers go
// out together, so a set of a new item waits for three answers in a row at most (the search,
// the default collection with the session, the creation).
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>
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

// Once a request ran out of its deadline and the service has answered nothing since, a call
// gives it this long to show it is back (a late answer, or one to a probe) before it answers
// "not available": a service gone silent costs each caller this much, not the whole bound.
constexpr milliseconds kSilentProbe{250};
// A silent service is asked whether it is back at most this often, so that the probes it leaves
// unanswered stay few.
constexpr milliseconds kProbeInterval{1000};
// Idle connections kept for later calls; more concurrent callers open and close their own.
constexpr std::size_t kIdleConnections = 8;
// The most items one search may name (each list): a handful is what races leave behind, and
// every one of them may cost a request.
constexpr std::size_t kMaxMatches = 256;
// Messages an idle connection may have gathered when it is drained; one with more is let go.
constexpr int kMaxDrained = 4096;
// D-Bus carries no array of more than 64 MiB (the protocol's limit), and the value crosses
// it encrypted, padded to the next whole block: the largest value that fits is one byte less.
constexpr std::size_t kMaxValueSize = (std::size_t(1) << 26) - 1;

constexpr const char* kBusName = "org.freedesktop.secrets";
// The bus daemon itself: its answers say nothing of whether the service is alive.
constexpr const char* kBusDriver = "org.freedesktop.DBus";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kSessionInterface = "org.freedesktop.Secret.Session";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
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

// How the error names of an answer read as keychain statuses; any other is
// errSecInternalComponent.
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

// How services say that an object path names nothing (gnome-keyring: UnknownMethod, "Object
// does not exist at path"): asked of an item a search named, the item has gone since.
constexpr const char* kGoneErrors[] = {
    "org.freedesktop.Secret.Error.NoSuchObject",
    "org.freedesktop.DBus.Error.UnknownObject",
    "org.freedesktop.DBus.Error.UnknownMethod",
    "org.freedesktop.DBus.Error.UnknownInterface",
};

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

// The point by which an operation must be done.
class Bound {
public:
    explicit Bound(Clock::time_point until) : until_(until) {}
    Bound earlier(milliseconds within) const {
        return Bound(std::min(until_, Clock::now() + within));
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
bool finishAgreement(const Agreement& agreement, std::span<const std::uint8_t> servicePublic,
                     Key* key) {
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

std::optional<Data> open(const Key& key, std::span<const std::uint8_t> iv,
                         std::span<const std::uint8_t> cipher) {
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

// Reads a byte array where it lies in the message, valid while the message lives: a secret's
// cipher text of up to 64 MiB is not copied once more.
int readBytes(sd_bus_message* message, std::span<const std::uint8_t>* bytes) {
    const void* data = nullptr;
    std::size_t size = 0;
    const int r = sd_bus_message_read_array(message, 'y', &data, &size);
    if (r > 0) *bytes = {static_cast<const std::uint8_t*>(data), size};
    return r;
}

// Reads an array of object paths one element at a time (sd-bus's list reader grows its list a
// copy per element, quadratic in a long answer): at most kMaxMatches, the deadline checked as it
// goes.
OSStatus readPaths(sd_bus_message* message, const Bound& bound, std::vector<std::string>* paths) {
    if (sd_bus_message_enter_container(message, 'a', "o") <= 0) return errSecDecode;
    const char* path = nullptr;
    int r = 0;
    while ((r = sd_bus_message_read_basic(message, 'o', &path)) > 0) {
        if (paths->size() == kMaxMatches) return errSecDecode;
        if (bound.passed()) return errSecNotAvailable;
        paths->emplace_back(path);
    }
    if (r < 0 || sd_bus_message_exit_container(message) < 0) return errSecDecode;
    return errSecSuccess;
}

// Drops what arrived beside the replies (the bus's greeting, a late answer, the connection's
// end), so nothing builds up in an idle connection: whether it is still open and fit to keep. A
// connection a peer keeps sending to is not: its drain is bounded and it is let go.
bool drainedAndOpen(sd_bus* bus) {
    int r = 0;
    for (int drained = 0; (r = sd_bus_process(bus, nullptr)) > 0;) {
        if (++drained > kMaxDrained) return false;
    }
    return r == 0 && sd_bus_is_open(bus) > 0;
}

// The unique name of the connection that sent a message; empty when it names none.
std::string senderOf(sd_bus_message* message) {
    const char* sender = sd_bus_message_get_sender(message);
    return sender != nullptr ? sender : "";
}

// One connection to the session bus, with the session it opened with the service's current
// owner (sessions belong to the connection and the service process that made them).
struct Connection {
    Bus bus;
    std::string sessionOwner;
    std::string session;
    Key key;
    // When a probe was last sent on it, unawaited (while it is the store's watch).
    Clock::time_point probedAt{};
};

// A request and, once it came, its answer (a return or an error). Stays where it was made while
// it is sent: sd-bus holds its address until it is answered or forgotten.
class Request {
public:
    explicit Request(Message message = nullptr) : message_(std::move(message)) {}
    ~Request() { forget(); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    sd_bus_message* message() const { return message_.get(); }
    sd_bus_message* reply() const { return reply_.get(); }
    bool answered() const { return reply_ != nullptr; }
    // The error it was answered with; null for a return (or no answer).
    const sd_bus_error* error() const { return sd_bus_message_get_error(reply_.get()); }
    // Whether the answer says the object it was sent to does not exist.
    bool gone() const {
        const sd_bus_error* e = error();
        return e != nullptr &&
               std::any_of(std::begin(kGoneErrors), std::end(kGoneErrors),
                           [&](const char* name) { return sd_bus_error_has_name(e, name); });
    }
    // Whether the service itself answered (not the bus daemon on its behalf).
    bool answeredByService() const {
        const char* sender = answered() ? sd_bus_message_get_sender(reply_.get()) : nullptr;
        return sender != nullptr && std::strcmp(sender, kBusDriver) != 0;
    }

    int send(sd_bus* bus, std::uint64_t usec) {
        return sd_bus_call_async(bus, &slot_, message_.get(), onReply, this, usec);
    }
    // Stops waiting: an answer that comes later is dropped by the connection.
    void forget() { slot_ = sd_bus_slot_unref(slot_); }
    // A new request in place of this one.
    void reset(Message message) {
        forget();
        reply_.reset();
        message_ = std::move(message);
    }

private:
    static int onReply(sd_bus_message* reply, void* self, sd_bus_error*) {
        static_cast<Request*>(self)->reply_.reset(sd_bus_message_ref(reply));
        return 1;
    }

    Message message_;
    Message reply_;
    sd_bus_slot* slot_ = nullptr;
};

// The items a search found.
struct Found {
    std::vector<std::string> unlocked;
    std::vector<std::string> locked;
    std::string owner;  // the service process that answered
};

// A session being opened: our half of the agreement and the request that carries it.
struct SessionOpening {
    std::optional<Agreement> agreement;
    Request request;
};

class SecretServiceStore;

// The requests of one store call: a connection from the pool, every answer by the operation's
// deadline.
class Exchange {
public:
    Exchange(SecretServiceStore& store, const OperationContext& context);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // errSecSuccess once a connection is ready.
    OSStatus status() const { return status_; }

    // The matches; with withSession, a session is opened at the same time unless the connection
    // has one.
    OSStatus search(const ItemMatch& match, bool withSession, Found* found);
    // Puts the unlocked matches in order, the one changed last first, and leaves out those gone.
    OSStatus newestFirst(Found* found);
    // The value of the first unlocked match that still exists; errSecItemNotFound when none.
    OSStatus firstSecret(const Found& found, std::optional<Data>* value);
    // Replaces the value of every unlocked match; errSecItemNotFound when all have gone.
    OSStatus setSecrets(const Found& found, const Data& value);
    // Deletes every unlocked match (those gone already count as deleted).
    OSStatus removeAll(const Found& found);
    // Adds an item to the default collection, when it exists and needs no unlocking.
    OSStatus create(const ItemMatch& item, const Data& value);

private:
    Message newCall(const char* path, const char* interface, const char* member);
    // Sends the requests together and waits until every one is answered: errSecSuccess then
    // (each answer may still be an error), errSecNotAvailable when the deadline came first or
    // the connection ended.
    OSStatus await(std::span<Request* const> requests);
    // The status of an answered request's answer.
    OSStatus statusOf(const Request& request);
    // Sends a request whose answer nobody wants (the service is told so).
    void sendOnly(Message request);
    OSStatus connect(const Bound& bound);
    bool startSession(SessionOpening* opening);
    OSStatus finishSession(SessionOpening* opening);
    // Awaits the request, with a session opened alongside (when withSession and the connection
    // has none): errSecSuccess once the request is answered, whatever the session's fate.
    OSStatus awaitOpeningSession(Request* request, bool withSession);
    // A session with the service process owner, opened unless the connection has one.
    OSStatus ensureSession(const std::string& owner);

    SecretServiceStore& store_;
    Bound bound_;
    std::unique_ptr<Connection> connection_;
    bool healthy_ = true;  // whether the connection may serve later calls
    OSStatus status_ = errSecSuccess;
};

// What a silent service showed in the moment a call gave it.
enum class Sign { answered, silent, busSilent };

class SecretServiceStore final : public ItemStore {
public:
    OSStatus add(const ItemMatch& item, const Data& value, OperationContext& context) override {
        if (value.size() > kMaxValueSize) return errSecDataTooLarge;
        ItemMatch identity = item;
        identity.accessible.reset();
        const bool knownAbsent = context.absent && sameItem(*context.absent, identity);
        context.absent.reset();
        Exchange exchange(*this, context);
        if (exchange.status() != errSecSuccess) return exchange.status();
        if (!knownAbsent) {
            Found found;
            if (OSStatus status = exchange.search(identity, false, &found);
                status != errSecSuccess) {
                return status;
            }
            if (!found.unlocked.empty() || !found.locked.empty()) return errSecDuplicateItem;
        }
        return exchange.create(item, value);
    }

    OSStatus update(const ItemMatch& match, const Data& value, OperationContext& context) override {
        if (value.size() > kMaxValueSize) return errSecDataTooLarge;
        context.absent.reset();
        Exchange exchange(*this, context);
        Found found;
        OSStatus status = unlockedMatches(exchange, match, true, &found);
        if (status == errSecSuccess) status = exchange.setSecrets(found, value);
        // Only a search over the item's identity tells an add there is none: one narrowed by
        // accessibility misses an item of another class, which an add would duplicate.
        if (status == errSecItemNotFound && !match.accessible) context.absent = match;
        return status;
    }

    OSStatus copyFirst(const ItemMatch& match, std::optional<Data>* value,
                       OperationContext& context) override {
        context.absent.reset();
        Exchange exchange(*this, context);
        if (exchange.status() != errSecSuccess) return exchange.status();
        Found found;
        if (OSStatus status = exchange.search(match, value != nullptr, &found);
            status != errSecSuccess) {
            return status;
        }
        if (found.unlocked.empty()) {
            return found.locked.empty() ? errSecItemNotFound : errSecInteractionNotAllowed;
        }
        if (value == nullptr) return errSecSuccess;
        if (found.unlocked.size() > 1) {
            if (OSStatus status = exchange.newestFirst(&found); status != errSecSuccess) {
                return status;
            }
        }
        return exchange.firstSecret(found, value);
    }

    OSStatus remove(const ItemMatch& match, OperationContext& context) override {
        context.absent.reset();
        Exchange exchange(*this, context);
        Found found;
        OSStatus status = unlockedMatches(exchange, match, false, &found);
        return status == errSecSuccess ? exchange.removeAll(found) : status;
    }

private:
    friend class Exchange;

    // Every match, all unlocked: a locked one refuses the whole call before anything changes.
    static OSStatus unlockedMatches(Exchange& exchange, const ItemMatch& match, bool withSession,
                                    Found* found) {
        if (exchange.status() != errSecSuccess) return exchange.status();
        if (OSStatus status = exchange.search(match, withSession, found); status != errSecSuccess) {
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
        {
            tessel::MutexLock lock(mutex_);
            if (idle_.size() < kIdleConnections) idle_.push_back(std::move(connection));
        }
        // One more than the pool keeps closes here, outside the lock.
    }

    // The service answered something: it is not silent (any more).
    void heard() EXCLUDES(mutex_) {
        if (!silent_.exchange(false)) return;
        tessel::MutexLock lock(mutex_);
        answered_.signalAll();
    }

    // A request on the connection ran out of the deadline: the service is silent until it
    // answers something, and the connection stays open to hear a late answer.
    void lostAnswer(std::unique_ptr<Connection> connection) EXCLUDES(mutex_) {
        silent_ = true;
        std::unique_ptr<Connection> older;
        {
            tessel::MutexLock lock(mutex_);
            older = std::move(watch_);
            watch_ = std::move(connection);
        }
    }

    // Gives a silent service until the probe's bound to answer something: on the connection
    // kept from the last request that ran out (a probe is sent there unless one is on its
    // way), or, while another call listens there, through that call. busSilent when no
    // connection is kept (the bus itself did not answer).
    Sign awaitAnswer(const Bound& probe) EXCLUDES(mutex_) {
        std::unique_ptr<Connection> watch;
        {
            tessel::MutexLock lock(mutex_);
            if (!silent_) return Sign::answered;
            if (watch_) {
                watch = std::move(watch_);
                listening_ = true;
            } else if (listening_) {
                const auto until = Clock::now() + std::chrono::microseconds(probe.usecLeft());
                while (silent_ && answered_.waitUntil(mutex_, until)) {
                }
                return silent_ ? Sign::silent : Sign::answered;
            } else {
                return Sign::busSilent;
            }
        }
        sd_bus* bus = watch->bus.get();
        if (Clock::now() - watch->probedAt >= kProbeInterval) {
            sd_bus_message* raw = nullptr;
            std::uint64_t cookie = 0;
            if (sd_bus_message_new_method_call(bus, &raw, kBusName, kServicePath,
                                               kPropertiesInterface, "Get") >= 0) {
                Message request(raw);
                if (sd_bus_message_set_auto_start(raw, 0) >= 0 &&
                    sd_bus_message_append(raw, "ss", kServiceInterface, "Collections") >= 0 &&
                    // With a cookie asked for, the probe expects its answer.
                    sd_bus_send(bus, raw, &cookie) >= 0) {
                    watch->probedAt = Clock::now();
                }
            }
        }
        bool open = drainedAndOpen(bus);
        while (silent_ && open && !probe.passed()) {
            // A wait that fails shows in the drain that follows.
            sd_bus_wait(bus, probe.usecLeft());
            open = drainedAndOpen(bus);
        }
        const bool answered = !silent_;
        std::unique_ptr<Connection> closing;
        {
            tessel::MutexLock lock(mutex_);
            listening_ = false;
            answered_.signalAll();
            if (open && !answered && !watch_) {
                watch_ = std::move(watch);
            } else if (open && answered && idle_.size() < kIdleConnections) {
                idle_.push_back(std::move(watch));
            } else {
                closing = std::move(watch);
            }
        }
        if (answered) return Sign::answered;
        return open ? Sign::silent : Sign::busSilent;
    }

    // Sees every answer no request waits for any more (a late one, a probe's).
    static int onUnawaitedAnswer(sd_bus_message* message, void* store, sd_bus_error*) {
        std::uint8_t type = 0;
        if (sd_bus_message_get_type(message, &type) < 0 ||
            (type != SD_BUS_MESSAGE_METHOD_RETURN && type != SD_BUS_MESSAGE_METHOD_ERROR)) {
            return 0;
        }
        const char* sender = sd_bus_message_get_sender(message);
        if (sender != nullptr && std::strcmp(sender, kBusDriver) != 0) {
            static_cast<SecretServiceStore*>(store)->heard();
        }
        return 0;
    }

    tessel::Mutex mutex_;
    tessel::CondVar answered_;  // signalled when the silence ends or a listener stops
    std::vector<std::unique_ptr<Connection>> idle_ GUARDED_BY(mutex_);
    // The connection whose request last ran out, kept while the service stays silent.
    std::unique_ptr<Connection> watch_ GUARDED_BY(mutex_);
    bool listening_ GUARDED_BY(mutex_) = false;  // a call has the watch out
    // Whether a request ran out of its deadline (or the bus's greeting did) and the service has
    // answered nothing since.
    std::atomic<bool> silent_{false};
};

Exchange::Exchange(SecretServiceStore& store, const OperationContext& context)
    : store_(store), bound_(context.deadline) {
    if (bound_.passed()) {
        status_ = errSecNotAvailable;
        return;
    }
    Bound connectBound = bound_;
    if (store_.silent_) {
        const Bound probe = bound_.earlier(kSilentProbe);
        switch (store_.awaitAnswer(probe)) {
            case Sign::answered:
                break;
            case Sign::silent:
                status_ = errSecNotAvailable;
                return;
            case Sign::busSilent:
                connectBound = probe;
                break;
        }
    }
    status_ = connect(connectBound);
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
    if (sd_bus_add_filter(raw, nullptr, SecretServiceStore::onUnawaitedAnswer, &store_) < 0) {
        return errSecNotAvailable;
    }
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

OSStatus Exchange::await(std::span<Request* const> requests) {
    if (!connection_) return errSecNotAvailable;
    for (Request* request : requests) {
        if (request->message() == nullptr) return errSecInternalComponent;
    }
    sd_bus* bus = connection_->bus.get();
    // sd-bus's own time-out stays behind the deadline, which this loop keeps.
    const std::uint64_t usec = bound_.usecLeft() + 1'000'000;
    for (Request* request : requests) {
        if (request->send(bus, usec) < 0) {
            healthy_ = false;
            return errSecNotAvailable;
        }
    }
    const auto pending = [&] {
        return std::any_of(requests.begin(), requests.end(),
                           [](const Request* request) { return !request->answered(); });
    };
    OSStatus status = errSecSuccess;
    while (pending()) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) {
            healthy_ = false;
            status = errSecNotAvailable;
            break;
        }
        if (!pending()) break;
        // Checked after every message, not only when none is left: a peer that keeps sending
        // would otherwise hold the call past its deadline.
        if (bound_.passed()) {
            status = errSecNotAvailable;
            break;
        }
        if (r == 0 && sd_bus_wait(bus, bound_.usecLeft()) < 0) {
            healthy_ = false;
            status = errSecNotAvailable;
            break;
        }
    }
    if (std::any_of(requests.begin(), requests.end(),
                    [](const Request* request) { return request->answeredByService(); })) {
        store_.heard();
    }
    for (Request* request : requests) request->forget();
    if (status == errSecSuccess) return status;
    if (healthy_ && pending()) store_.lostAnswer(std::move(connection_));
    return status;
}

OSStatus Exchange::statusOf(const Request& request) {
    const sd_bus_error* error = request.error();
    if (error == nullptr) return errSecSuccess;
    // sd-bus names its own failures too (a connection that ended): a closed connection tells
    // them from a refusal the service sent.
    if (sd_bus_is_open(connection_->bus.get()) <= 0) {
        healthy_ = false;
        return errSecNotAvailable;
    }
    return security::statusOf(*error);
}

void Exchange::sendOnly(Message request) {
    if (request) sd_bus_send(connection_->bus.get(), request.get(), nullptr);
}

bool Exchange::startSession(SessionOpening* opening) {
    opening->agreement = startAgreement();
    if (!opening->agreement) {
        ERR_clear_error();
        return false;
    }
    Message request = newCall(kServicePath, kServiceInterface, "OpenSession");
    if (request &&
        (sd_bus_message_append(request.get(), "s", kAlgorithm) < 0 ||
         sd_bus_message_open_container(request.get(), 'v', "ay") < 0 ||
         sd_bus_message_append_array(request.get(), 'y', opening->agreement->publicBytes.data(),
                                     opening->agreement->publicBytes.size()) < 0 ||
         sd_bus_message_close_container(request.get()) < 0)) {
        request.reset();
    }
    if (!request) return false;
    opening->request.reset(std::move(request));
    return true;
}

OSStatus Exchange::finishSession(SessionOpening* opening) {
    if (OSStatus status = statusOf(opening->request); status != errSecSuccess) return status;
    sd_bus_message* reply = opening->request.reply();
    std::span<const std::uint8_t> servicePublic;
    const char* path = nullptr;
    if (sd_bus_message_enter_container(reply, 'v', "ay") <= 0 ||
        readBytes(reply, &servicePublic) <= 0 || sd_bus_message_exit_container(reply) < 0 ||
        sd_bus_message_read(reply, "o", &path) <= 0) {
        return errSecDecode;
    }
    if (servicePublic.size() > kSharedSize ||
        !finishAgreement(*opening->agreement, servicePublic, &connection_->key)) {
        // The service opened a session we cannot use: close it rather than leave it behind.
        ERR_clear_error();
        sendOnly(newCall(path, kSessionInterface, "Close"));
        connection_->session.clear();
        return errSecDecode;
    }
    connection_->session = path;
    connection_->sessionOwner = senderOf(reply);
    return errSecSuccess;
}

OSStatus Exchange::awaitOpeningSession(Request* request, bool withSession) {
    SessionOpening opening;
    const bool opens = withSession && connection_->session.empty() && startSession(&opening);
    Request* requests[] = {request, &opening.request};
    if (OSStatus status = await({requests, opens ? 2u : 1u}); status != errSecSuccess) {
        return status;
    }
    // A session the request did not need still serves the calls that follow; a failed one is
    // opened again by the call that needs it.
    if (opens) finishSession(&opening);
    return errSecSuccess;
}

OSStatus Exchange::ensureSession(const std::string& owner) {
    if (!connection_->session.empty() && connection_->sessionOwner == owner) {
        return errSecSuccess;
    }
    connection_->session.clear();
    SessionOpening opening;
    if (!startSession(&opening)) return errSecInternalComponent;
    Request* request = &opening.request;
    if (OSStatus status = await({&request, 1}); status != errSecSuccess) return status;
    return finishSession(&opening);
}

OSStatus Exchange::search(const ItemMatch& match, bool withSession, Found* found) {
    Request search(newCall(kServicePath, kServiceInterface, "SearchItems"));
    if (search.message() != nullptr &&
        appendAttributes(search.message(), attributesOf(match)) < 0) {
        return errSecInternalComponent;
    }
    if (OSStatus status = awaitOpeningSession(&search, withSession); status != errSecSuccess) {
        return status;
    }
    if (OSStatus status = statusOf(search); status != errSecSuccess) return status;
    sd_bus_message* reply = search.reply();
    for (auto* list : {&found->unlocked, &found->locked}) {
        if (OSStatus status = readPaths(reply, bound_, list); status != errSecSuccess) {
            return status;
        }
    }
    found->owner = senderOf(reply);
    return errSecSuccess;
}

OSStatus Exchange::newestFirst(Found* found) {
    std::deque<Request> requests;
    std::vector<Request*> sent;
    for (const auto& item : found->unlocked) {
        Message request = newCall(item.c_str(), kPropertiesInterface, "Get");
        if (request && sd_bus_message_append(request.get(), "ss", kItemInterface, "Modified") < 0) {
            request.reset();
        }
        sent.push_back(&requests.emplace_back(std::move(request)));
    }
    if (OSStatus status = await(sent); status != errSecSuccess) return status;
    // Seconds since the epoch; one not told counts as oldest.
    std::vector<std::pair<std::uint64_t, std::string>> dated;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i]->gone()) continue;
        std::uint64_t modified = 0;
        sd_bus_message* reply = sent[i]->reply();
        if (statusOf(*sent[i]) != errSecSuccess ||
            sd_bus_message_enter_container(reply, 'v', "t") <= 0 ||
            sd_bus_message_read(reply, "t", &modified) <= 0) {
            modified = 0;
        }
        dated.emplace_back(modified, found->unlocked[i]);
    }
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    found->unlocked.clear();
    for (auto& [modified, item] : dated) found->unlocked.push_back(std::move(item));
    return errSecSuccess;
}

OSStatus Exchange::firstSecret(const Found& found, std::optional<Data>* value) {
    if (OSStatus status = ensureSession(found.owner); status != errSecSuccess) return status;
    for (const auto& item : found.unlocked) {
        Request request(newCall(item.c_str(), kItemInterface, "GetSecret"));
        if (request.message() != nullptr &&
            sd_bus_message_append(request.message(), "o", connection_->session.c_str()) < 0) {
            return errSecInternalComponent;
        }
        Request* sent = &request;
        if (OSStatus status = await({&sent, 1}); status != errSecSuccess) return status;
        if (request.gone()) continue;
        if (OSStatus status = statusOf(request); status != errSecSuccess) return status;
        sd_bus_message* reply = request.reply();
        const char* session = nullptr;
        std::span<const std::uint8_t> iv;
        std::span<const std::uint8_t> cipher;
        if (sd_bus_message_enter_container(reply, 'r', "oayays") <= 0 ||
            sd_bus_message_read(reply, "o", &session) <= 0 || readBytes(reply, &iv) <= 0 ||
            readBytes(reply, &cipher) <= 0) {
            return errSecDecode;
        }
        std::optional<Data> opened = open(connection_->key, iv, cipher);
        if (!opened) {
            ERR_clear_error();
            return errSecDecode;
        }
        *value = std::move(opened);
        return errSecSuccess;
    }
    return errSecItemNotFound;
}

OSStatus Exchange::setSecrets(const Found& found, const Data& value) {
    if (OSStatus status = ensureSession(found.owner); status != errSecSuccess) return status;
    std::deque<Request> requests;
    std::vector<Request*> sent;
    for (const auto& item : found.unlocked) {
        std::optional<Sealed> sealed = seal(connection_->key, value);
        if (!sealed) {
            ERR_clear_error();
            return errSecInternalComponent;
        }
        Message request = newCall(item.c_str(), kItemInterface, "SetSecret");
        if (request && appendSecret(request.get(), connection_->session, *sealed) < 0) {
            request.reset();
        }
        sent.push_back(&requests.emplace_back(std::move(request)));
    }
    if (OSStatus status = await(sent); status != errSecSuccess) return status;
    bool changed = false;
    for (Request* request : sent) {
        if (request->gone()) continue;
        if (OSStatus status = statusOf(*request); status != errSecSuccess) return status;
        changed = true;
    }
    return changed ? errSecSuccess : errSecItemNotFound;
}

OSStatus Exchange::removeAll(const Found& found) {
    std::deque<Request> requests;
    std::vector<Request*> sent;
    for (const auto& item : found.unlocked) {
        sent.push_back(&requests.emplace_back(newCall(item.c_str(), kItemInterface, "Delete")));
    }
    if (OSStatus status = await(sent); status != errSecSuccess) return status;
    OSStatus result = errSecSuccess;
    for (Request* request : sent) {
        if (request->gone()) continue;
        if (OSStatus status = statusOf(*request); status != errSecSuccess) return status;
        const char* prompt = nullptr;
        if (sd_bus_message_read(request->reply(), "o", &prompt) <= 0) return errSecDecode;
        // A deletion that needs the user's confirmation is never prompted for.
        if (std::strcmp(prompt, kNoPrompt) != 0) {
            sendOnly(newCall(prompt, kPromptInterface, "Dismiss"));
            result = errSecInteractionNotAllowed;
        }
    }
    return result;
}

OSStatus Exchange::create(const ItemMatch& item, const Data& value) {
    // Only an existing default collection: creating one prompts. Asked together with a session
    // when the connection has none.
    Request alias(newCall(kServicePath, kServiceInterface, "ReadAlias"));
    if (alias.message() != nullptr && sd_bus_message_append(alias.message(), "s", "default") < 0) {
        return errSecInternalComponent;
    }
    if (OSStatus status = awaitOpeningSession(&alias, true); status != errSecSuccess) {
        return status;
    }
    if (OSStatus status = statusOf(alias); status != errSecSuccess) return status;
    const char* path = nullptr;
    if (sd_bus_message_read(alias.reply(), "o", &path) <= 0) return errSecDecode;
    if (std::strcmp(path, kNoPrompt) == 0) return errSecInteractionNotAllowed;
    const std::string collection = path;
    if (OSStatus status = ensureSession(senderOf(alias.reply())); status != errSecSuccess) {
        return status;
    }

    std::optional<Sealed> sealed = seal(connection_->key, value);
    if (!sealed) {
        ERR_clear_error();
        return errSecInternalComponent;
    }
    const std::string label = item.service.value_or("");
    Request create(newCall(collection.c_str(), kCollectionInterface, "CreateItem"));
    sd_bus_message* m = create.message();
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
        return errSecInternalComponent;
    }
    Request* sent = &create;
    if (OSStatus status = await({&sent, 1}); status != errSecSuccess) return status;
    if (OSStatus status = statusOf(create); status != errSecSuccess) return status;
    const char* itemPath = nullptr;
    const char* prompt = nullptr;
    if (sd_bus_message_read(create.reply(), "oo", &itemPath, &prompt) <= 0) return errSecDecode;
    // A locked collection answers with a prompt to unlock it, which is never shown.
    if (std::strcmp(prompt, kNoPrompt) != 0) {
        sendOnly(newCall(prompt, kPromptInterface, "Dismiss"));
        return errSecInteractionNotAllowed;
    }
    return errSecSuccess;
}

}  // namespace

std::shared_ptr<ItemStore> secretServiceStore() {
    return std::make_shared<SecretServiceStore>();
}

}  // namespace security
