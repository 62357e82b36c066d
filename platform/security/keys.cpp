/*
 * Simulates Secure Enclave P-256 keys in process memory with OpenSSL. SecKeyCreateRandomKey makes
 * a KeyMaterial that every SecKey for that key shares. Permanent keys are also listed in the
 * Enclave registry under their application tag, where the key-item look-up and delete of items.cpp
 * find them. Encryption is ECIES: a fresh ephemeral key, cofactor ECDH with the recipient, and an
 * X9.63 SHA-256 derivation of an AES-128 key and 16-byte IV for AES-GCM. The blob holds the
 * ephemeral point, the ciphertext and the tag, in that order. OpenSSL failures travel as Failure
 * exceptions to the public calls, which report them as CFErrors.
 */
#include "platform/security/keys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "base/mutex.h"
#include "platform/localauthentication/local_authentication.h"
#include "platform/security/control.h"
#include "platform/security/item_store.h"
#include "platform/security/openssl_owned.h"

namespace security {

// The one algorithm that SecKeyCreateEncryptedData and SecKeyCreateDecryptedData accept; any other
// answers errSecParam.
const SecKeyAlgorithm kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA256AESGCM =
    "algid:encrypt:ECIES:ECDHC:KDFX963:SHA256:AESGCM-KDFIV";

namespace {

constexpr const char* kCurve = "P-256";
// An uncompressed P-256 point: 0x04, then x and y of 32 bytes each.
constexpr std::size_t kPointSize = 65;
// AES-GCM's tag, the AES-128 key and the IV the variable-IV variant draws for P-256 keys.
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kAesKeySize = 16;
// Sixteen bytes, not GCM's default length, so both seal and open set the IV length before the key
// and IV go in.
constexpr std::size_t kIvSize = 16;
// A P-256 scalar and the x coordinate that ECDH yields are both this size.
constexpr std::size_t kScalarSize = 32;
// Local error codes: one for a biometric mismatch, one for a key that was deleted or is no longer
// bound to the enrolled set.
constexpr std::int64_t errSecAuthFailed = -25293;
constexpr std::int64_t errSecInvalidKeyRef = -67712;

// An OpenSSL failure inside this file; becomes the call's error.
struct Failure {
    OSStatus status;
};

// Errors default to errSecInternalComponent; callers pass errSecDecode for steps that fail on
// malformed input.
void check(bool ok, OSStatus status = errSecInternalComponent) {
    if (!ok) throw Failure{status};
}

}  // namespace

// A key's material in the simulated Secure Enclave, shared by every reference to the key.
// EVP_PKEY_free clears the private scalar's memory when the last reference goes.
struct KeyMaterial {
    Pkey pkey;
    std::shared_ptr<SecAccessControl> accessControl;
    // Empty when the key has no biometry flag, or when no enrolled set existed at creation; in the
    // second case usable always refuses the key.
    std::optional<std::uint64_t> boundSet;  // the enrolled set a biometry key is bound to
    // Set by Enclave::remove under its lock and read by usable without it, hence atomic. Once it
    // is set, every SecKey sharing the material stops decrypting.
    std::atomic<bool> deleted{false};
};

// keyClass tells a private reference apart from the public one SecKeyCopyPublicKey makes over the
// same material.
class SecKey {
public:
    SecKey(std::shared_ptr<KeyMaterial> material, KeyClass keyClass,
           std::optional<std::string> reason)
        : material_(std::move(material)), keyClass_(keyClass), reason_(std::move(reason)) {}
    const std::shared_ptr<KeyMaterial>& material() const { return material_; }
    KeyClass keyClass() const { return keyClass_; }
    const std::optional<std::string>& reason() const { return reason_; }

private:
    std::shared_ptr<KeyMaterial> material_;
    KeyClass keyClass_;
    std::optional<std::string> reason_;  // of the authentication context given at look-up
};

namespace {

Pkey generateP256() {
    // Draws a fresh P-256 key pair on each call; a null key becomes errSecInternalComponent.
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurve));
    check(key != nullptr);
    return key;
}

std::array<unsigned char, kPointSize> publicPoint(EVP_PKEY* key) {
    std::array<unsigned char, kPointSize> point{};
    std::size_t length = 0;
    // Exported uncompressed; any other length fails the check.
    check(EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                          &length) == 1 &&
          length == kPointSize);
    return point;
}

// A public key from an uncompressed point; errSecDecode when it is none of the curve's.
Pkey publicKeyFromPoint(const unsigned char* point) {
    // Precondition: kPointSize bytes are readable at point. Only the uncompressed form is
    // accepted.
    if (point[0] != 0x04) throw Failure{errSecDecode};
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    check(ctx != nullptr && EVP_PKEY_fromdata_init(ctx.get()) == 1);
    // prime256v1 is OpenSSL's name for the P-256 curve of kCurve. The array is writable because
    // the parameter constructor takes a char*.
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                          const_cast<unsigned char*>(point), kPointSize),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        throw Failure{errSecDecode};
    }
    Pkey owned(key);
    // Decoding alone does not prove the point is on the curve; the public check does. Any failure
    // here answers errSecDecode.
    Owned<EVP_PKEY_CTX> checker(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!checker || EVP_PKEY_public_check(checker.get()) != 1) throw Failure{errSecDecode};
    return owned;
}

// Cofactor Diffie-Hellman: the shared x coordinate.
void sharedSecret(EVP_PKEY* own, EVP_PKEY* peer, Wiped<kScalarSize>& secret) {
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
    check(ctx != nullptr && EVP_PKEY_derive_init(ctx.get()) == 1);
    // The peer is validated as it is set, so a bad peer answers errSecDecode rather than an
    // internal error.
    check(EVP_PKEY_CTX_set_ecdh_cofactor_mode(ctx.get(), 1) == 1);
    check(EVP_PKEY_derive_set_peer_ex(ctx.get(), peer, 1) == 1, errSecDecode);
    std::size_t length = secret.bytes.size();
    // Succeeds only if it fills all 32 bytes.
    check(EVP_PKEY_derive(ctx.get(), secret.bytes.data(), &length) == 1 && length == kScalarSize);
}

// ANSI X9.63 with SHA-256: the AES key, then the IV.
void deriveKeyAndIv(const Wiped<kScalarSize>& secret, const unsigned char* ephemeralPoint,
                    Wiped<kAesKeySize + kIvSize>& keyAndIv) {
    // The shared info is the sender's ephemeral point, so seal and open derive the same 32 bytes:
    // the key in the first 16, the IV in the last 16.
    Owned<EVP_KDF> kdf(EVP_KDF_fetch(nullptr, "X963KDF", nullptr));
    check(kdf != nullptr);
    Owned<EVP_KDF_CTX> ctx(EVP_KDF_CTX_new(kdf.get()));
    check(ctx != nullptr);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(secret.bytes.data()), kScalarSize),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                          const_cast<unsigned char*>(ephemeralPoint), kPointSize),
        OSSL_PARAM_construct_end()};
    check(EVP_KDF_derive(ctx.get(), keyAndIv.bytes.data(), keyAndIv.bytes.size(), params) == 1);
}

Data seal(EVP_PKEY* recipient, const Data& plain) {
    // Each message gets a new ephemeral key, so each blob has its own AES key and IV, even for
    // equal plaintexts.
    const Pkey ephemeral = generateP256();
    const auto point = publicPoint(ephemeral.get());
    Wiped<kScalarSize> secret;
    sharedSecret(ephemeral.get(), recipient, secret);
    Wiped<kAesKeySize + kIvSize> keyAndIv;
    deriveKeyAndIv(secret, point.data(), keyAndIv);

    // For example, a 5-byte plaintext gives 65 + 5 + 16 = 86 bytes, since GCM's ciphertext is as
    // long as its plaintext.
    std::vector<unsigned char> blob(kPointSize + plain.size() + kTagSize);
    std::copy(point.begin(), point.end(), blob.begin());
    Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
    check(ctx != nullptr);
    // Sets the cipher first, then the IV length, then the key and IV, because the length must be
    // known before the IV it applies to is set.
    check(EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1);
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kIvSize), nullptr) == 1);
    check(EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, keyAndIv.bytes.data(),
                             keyAndIv.bytes.data() + kAesKeySize) == 1);
    int written = 0;
    // An empty plaintext skips the update, and its blob is just the point and the tag: 81 bytes.
    if (!plain.empty()) {
        check(EVP_EncryptUpdate(ctx.get(), blob.data() + kPointSize, &written, plain.bytes(),
                                int(plain.size())) == 1);
    }
    int last = 0;
    check(EVP_EncryptFinal_ex(ctx.get(), blob.data() + kPointSize + written, &last) == 1);
    // Fetched only after Final has completed the encryption, and placed right after the
    // plain.size() ciphertext bytes.
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize),
                              blob.data() + kPointSize + plain.size()) == 1);
    return Data(blob.data(), blob.size());
}

Data open(EVP_PKEY* own, const Data& blob) {
    // Depends on the caller having checked that the blob has at least 81 bytes; for example, an
    // 86-byte blob leaves a 5-byte text.
    const std::size_t textSize = blob.size() - kPointSize - kTagSize;
    // The ephemeral point leads the blob and is validated again before the secret is derived.
    const Pkey ephemeral = publicKeyFromPoint(blob.bytes());
    Wiped<kScalarSize> secret;
    sharedSecret(own, ephemeral.get(), secret);
    Wiped<kAesKeySize + kIvSize> keyAndIv;
    deriveKeyAndIv(secret, blob.bytes(), keyAndIv);

    // The plain text is a secret: it lives in a wiped buffer until it becomes the result.
    WipedBuffer plain(textSize + 1);
    Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
    check(ctx != nullptr);
    check(EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1);
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kIvSize), nullptr) == 1);
    check(EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, keyAndIv.bytes.data(),
                             keyAndIv.bytes.data() + kAesKeySize) == 1);
    int written = 0;
    if (textSize > 0) {
        check(EVP_DecryptUpdate(ctx.get(), plain.data(), &written, blob.bytes() + kPointSize,
                                int(textSize)) == 1);
    }
    std::array<unsigned char, kTagSize> tag{};
    std::copy_n(blob.bytes() + kPointSize + textSize, kTagSize, tag.begin());
    // The expected tag must be set before Final, which verifies it. A mismatch, from a wrong key
    // or an altered blob, becomes errSecDecode.
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag.data()) == 1);
    int last = 0;
    check(EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &last) == 1, errSecDecode);
    // Only textSize bytes are copied out; the extra byte is not part of the result.
    return Data(plain.data(), textSize);
}

void setError(std::optional<CFError>* error, std::int64_t code) {
    // A null error pointer means the caller wants no error details; the code becomes a CFError in
    // the OSStatus domain.
    if (error != nullptr) *error = CFError{std::string(kNSOSStatusErrorDomain), code};
}

// The permanent keys: key items of the data-protection keychain.
struct StoredKey {
    Data tag;
    std::shared_ptr<KeyMaterial> material;
};

// Keys stay in insertion order and tags may repeat, so find returns the oldest key under a tag.
class Enclave {
public:
    void add(StoredKey key) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        keys_.push_back(std::move(key));
    }
    // The first key under the tag (any tag for none).
    std::shared_ptr<KeyMaterial> find(const std::optional<Data>& tag) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        for (const auto& key : keys_) {
            if (!tag || key.tag == *tag) return key.material;
        }
        return nullptr;
    }
    // Removes the keys under the tag (every key for none); how many there were.
    std::size_t remove(const std::optional<Data>& tag) EXCLUDES(mutex_) {
        // Removed entries move out of the vector while the lock is held, so the last references to
        // their material are dropped only after unlocking.
        std::vector<StoredKey> removed;
        {
            tessel::MutexLock lock(mutex_);
            for (auto it = keys_.begin(); it != keys_.end();) {
                if (!tag || it->tag == *tag) {
                    // Marked deleted on removal, so SecKeys already handed out stop working even
                    // though they keep the material alive.
                    it->material->deleted = true;
                    removed.push_back(std::move(*it));
                    it = keys_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        return removed.size();  // freed (and wiped) here, outside the lock
    }

private:
    tessel::Mutex mutex_;
    std::vector<StoredKey> keys_ GUARDED_BY(mutex_);
};

Enclave& enclave() {
    static auto* instance = new Enclave;  // lives until the process ends
    return *instance;
}

// An absent key type or key class matches; the only keys stored are P-256 private keys.
bool matchesKeyQuery(const Query& query) {
    return (!query.keyType || *query.keyType == KeyType::ecSECPrimeRandom) &&
           (!query.keyClass || *query.keyClass == KeyClass::privateKey);
}

SecKeyRef makeKey(const KeyGenerationAttributes& attributes) {
    auto material = std::make_shared<KeyMaterial>();
    material->pkey = generateP256();
    material->accessControl = attributes.privateKeyAttrs.accessControl;
    // The enrolled set is captured now, so a later change to the enrolled fingers makes usable
    // refuse the key.
    if (material->accessControl &&
        (material->accessControl->flags() & kSecAccessControlBiometryCurrentSet) != 0) {
        material->boundSet = localauthentication::enrolledBiometrySet();
    }
    if (attributes.privateKeyAttrs.isPermanent) {
        // A missing tag is stored as an empty Data. A key that is not permanent lives only as long
        // as references to it.
        enclave().add({attributes.privateKeyAttrs.applicationTag.value_or(Data()), material});
    }
    return std::make_shared<SecKey>(material, KeyClass::privateKey, std::nullopt);
}

// Whether the key may be used at all now: not deleted, and its enrolled set still the current.
bool usable(const KeyMaterial& material) {
    if (material.deleted) return false;
    if (!material.accessControl ||
        (material.accessControl->flags() & kSecAccessControlBiometryCurrentSet) == 0) {
        return true;
    }
    // A biometry-bound key needs both sets present and equal; if there is no enrolled set now or
    // there was none at creation, the key is unusable.
    const auto current = localauthentication::enrolledBiometrySet();
    return material.boundSet && current && *material.boundSet == *current;
}

}  // namespace

OSStatus keyItemCopyMatching(const Query& query, ItemResult* result) {
    if (!matchesKeyQuery(query)) return errSecItemNotFound;
    // Only the tag selects a key; service, account and keychain play no part here.
    auto material = enclave().find(query.applicationTag);
    if (!material) return errSecItemNotFound;
    if (query.returnRef && result != nullptr) {
        // The reason is copied at look-up, so later changes to the context do not reach the
        // prompt.
        std::optional<std::string> reason;
        if (query.authenticationContext != nullptr) {
            reason = query.authenticationContext->localizedReason();
        }
        // Each look-up makes a new private-key reference over the shared material.
        result->key =
            std::make_shared<SecKey>(std::move(material), KeyClass::privateKey, std::move(reason));
    }
    return errSecSuccess;
}

OSStatus keyItemDelete(const Query& query) {
    if (!matchesKeyQuery(query)) return errSecItemNotFound;
    // With no tag in the query, every stored key is removed.
    return enclave().remove(query.applicationTag) > 0 ? errSecSuccess : errSecItemNotFound;
}

std::shared_ptr<SecAccessControl> SecAccessControlCreateWithFlags(const void*,
                                                                  Accessibility protection,
                                                                  std::uint64_t flags,
                                                                  std::optional<CFError>* error) {
    // Any flag beyond these two is refused with errSecParam, and no object is made.
    constexpr std::uint64_t kKnown =
        kSecAccessControlBiometryCurrentSet | kSecAccessControlPrivateKeyUsage;
    if ((flags & ~kKnown) != 0) {
        setError(error, errSecParam);
        return nullptr;
    }
    return std::make_shared<SecAccessControl>(protection, flags);
}

SecKeyRef SecKeyCreateRandomKey(const KeyGenerationAttributes& attributes,
                                std::optional<CFError>* error) {
    const Keychain keychain =
        attributes.useDataProtectionKeychain ? Keychain::dataProtection : Keychain::legacy;
    if (attributes.privateKeyAttrs.isPermanent) {
        // Only permanent keys are recorded, as an add with no service or account. An injected add
        // status fails the call here, before the parameter and entitlement checks.
        if (auto injected = recordCall(CallFunction::add, keychain, std::nullopt, std::nullopt)) {
            setError(error, *injected);
            return nullptr;
        }
    }
    // Only 256-bit EC keys are made; tokenID is not consulted.
    if (attributes.keyType != KeyType::ecSECPrimeRandom || attributes.keySizeInBits != 256) {
        setError(error, errSecParam);
        return nullptr;
    }
    if (attributes.useDataProtectionKeychain && !keychainEntitled()) {
        setError(error, errSecMissingEntitlement);
        return nullptr;
    }
    try {
        return makeKey(attributes);
    } catch (const Failure& failure) {
        setError(error, failure.status);
        return nullptr;
    }
}

SecKeyRef SecKeyCopyPublicKey(const SecKeyRef& key) {
    if (!key) return nullptr;
    // Shares the material, so this reference is affected by the private key's deletion too;
    // decryption refuses it by its class.
    return std::make_shared<SecKey>(key->material(), KeyClass::publicKey, std::nullopt);
}

std::optional<Data> SecKeyCreateEncryptedData(const SecKeyRef& key, SecKeyAlgorithm algorithm,
                                              const Data& plaintext,
                                              std::optional<CFError>* error) {
    // Any key class may encrypt, since only the public part of the material is used.
    if (!key || algorithm != kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA256AESGCM) {
        setError(error, errSecParam);
        return std::nullopt;
    }
    try {
        return seal(key->material()->pkey.get(), plaintext);
    } catch (const Failure& failure) {
        setError(error, failure.status);
        return std::nullopt;
    }
}

std::optional<Data> SecKeyCreateDecryptedData(const SecKeyRef& key, SecKeyAlgorithm algorithm,
                                              const Data& ciphertext,
                                              std::optional<CFError>* error) {
    if (!key || key->keyClass() != KeyClass::privateKey ||
        algorithm != kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA256AESGCM) {
        setError(error, errSecParam);
        return std::nullopt;
    }
    try {
        // Too short to hold a point and a tag; open's size arithmetic depends on this check.
        if (ciphertext.size() < kPointSize + kTagSize) throw Failure{errSecDecode};
        publicKeyFromPoint(ciphertext.bytes());  // a malformed blob fails before any prompt
        const KeyMaterial& material = *key->material();
        // A deleted key, or one bound to an enrolled set that has since changed, fails before any
        // prompt.
        if (!usable(material)) throw Failure{errSecInvalidKeyRef};
        if (material.accessControl &&
            (material.accessControl->flags() & kSecAccessControlBiometryCurrentSet) != 0) {
            using localauthentication::PromptAnswer;
            // Shows the reason recorded at look-up; a reference made by SecKeyCreateRandomKey
            // carries none, so the prompt gets an empty text.
            switch (localauthentication::presentBiometricPrompt(key->reason().value_or(""))) {
                case PromptAnswer::approved:
                    break;
                case PromptAnswer::cancelled:
                    throw Failure{errSecUserCanceled};
                case PromptAnswer::noMatch:
                    throw Failure{errSecAuthFailed};
            }
            // The fingers may have changed, or the key been deleted, while the prompt was up.
            if (!usable(material)) throw Failure{errSecInvalidKeyRef};
        }
        return open(material.pkey.get(), ciphertext);
    } catch (const Failure& failure) {
        setError(error, failure.status);
        return std::nullopt;
    }
}

namespace control {

// Makes a permanent biometry-bound key through SecKeyCreateRandomKey, so the call is recorded, can
// be answered by an injection and needs the entitlement. It then exports the private scalar as 32
// big-endian bytes, padded with leading zeros.
Data createExportableTestKey(const Data& tag) {
    std::optional<CFError> error;
    KeyGenerationAttributes attributes;
    attributes.tokenID = TokenID::secureEnclave;
    attributes.useDataProtectionKeychain = true;
    attributes.privateKeyAttrs = {
        true, tag,
        SecAccessControlCreateWithFlags(
            nullptr, Accessibility::whenUnlockedThisDeviceOnly,
            kSecAccessControlPrivateKeyUsage | kSecAccessControlBiometryCurrentSet, nullptr)};
    const SecKeyRef key = SecKeyCreateRandomKey(attributes, &error);
    if (!key) throw std::runtime_error("the test key could not be made");
    BIGNUM* scalar = nullptr;
    if (EVP_PKEY_get_bn_param(key->material()->pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar) !=
        1) {
        throw std::runtime_error("the test key has no private scalar");
    }
    Wiped<kScalarSize> bytes;
    const int written = BN_bn2binpad(scalar, bytes.bytes.data(), int(kScalarSize));
    // Clears the scalar's memory as it frees it.
    BN_clear_free(scalar);
    if (written != int(kScalarSize)) throw std::runtime_error("the scalar does not fit");
    return Data(bytes.bytes.data(), kScalarSize);
}

std::optional<Data> publicKeyOf(const Data& tag) {
    // The first key under the tag, returned as its 65-byte uncompressed point.
    const auto material = enclave().find(tag);
    if (!material) return std::nullopt;
    const auto point = publicPoint(material->pkey.get());
    return Data(point.data(), point.size());
}

void removeAllKeys() {
    // Marks every key deleted, so any references tests still hold stop decrypting.
    enclave().remove(std::nullopt);
}

}  // namespace control
}  // namespace security
