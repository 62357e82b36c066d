/*
 * Implements biometric sealing over the platform keychain: each tag names one Secure Enclave P-256
 * key, created with access control tied to the enrolled biometric set. Sealing looks up the
 * private key with no authentication context, takes its public half and encrypts with one fixed
 * ECIES algorithm. Opening looks the key up with a context that carries the caller's reason, then
 * decrypts with it. Both hand their result to touchCopy, which reports the needed length and
 * copies only when the buffer fits. Argument checks run before any keychain call, and codeOf turns
 * error objects into statuses.
 */
#include "audio/desktop/sealing/sealing.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "platform/localauthentication/local_authentication.h"
#include "platform/security/keys.h"
#include "platform/security/status.h"

namespace tessel::sealing {
namespace {

using security::CFError;
using security::Data;
using security::OSStatus;

// Looks up a key that is never created: whether the data-protection keychain answers at all.
constexpr const char* kProbeTag = "com.quorvane.tessel.touch.probe";

// The algorithm, fetched once for the process (safe against concurrent first use).
const security::SecKeyAlgorithm& touchAlgorithm() {
    static const security::SecKeyAlgorithm algorithm =
        security::kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA256AESGCM;
    return algorithm;
}

// The tag's bytes without the terminating NUL. The tag must not be null; the entry points reject a
// null tag before reaching here.
Data tagBytes(const char* tag) {
    return Data(tag, std::strlen(tag));
}

// The base query that names a tag's key: an EC key with this application tag in the
// data-protection keychain. It sets no key class; touchPrivateKey adds one, and create, delete and
// the probe use the query as is.
security::Query touchQuery(const char* tag) {
    security::Query query;
    query.secClass = security::ItemClass::key;
    query.keyType = security::KeyType::ecSECPrimeRandom;
    query.applicationTag = tagBytes(tag);
    query.useDataProtectionKeychain = true;
    return query;
}

// An error's code, or errSecParam when there is none or it is 0.
std::int32_t codeOf(const std::optional<CFError>& error) {
    if (!error || error->code == 0) return security::errSecParam;
    return std::int32_t(error->code);
}

// A null pointer is accepted only with length 0, so an empty input needs no buffer. A negative
// length is never valid.
bool validIn(const std::uint8_t* bytes, std::int32_t length) {
    return length >= 0 && (bytes != nullptr || length == 0);
}

// The same rule applies to the output buffer and capacity. The length pointer is required because
// touchCopy writes the needed size through it.
bool validOut(const std::uint8_t* buffer, std::int32_t capacity, const std::int32_t* length) {
    return capacity >= 0 && (buffer != nullptr || capacity == 0) && length != nullptr;
}

}  // namespace

// Narrows the base query to a single private-key reference. A success that still returns no key is
// reported as errSecItemNotFound, so a success status always comes with a key.
PrivateKeyLookup touchPrivateKey(const char* tag, const localauthentication::LAContext* context) {
    security::Query query = touchQuery(tag);
    query.keyClass = security::KeyClass::privateKey;
    query.returnRef = true;
    query.matchLimit = security::MatchLimit::one;
    query.authenticationContext = context;
    security::ItemResult result;
    const OSStatus status = security::SecItemCopyMatching(query, &result);
    if (status != security::errSecSuccess) return {status, nullptr};
    if (!result.key) return {security::errSecItemNotFound, nullptr};
    return {security::errSecSuccess, std::move(result.key)};
}

std::int32_t touchCopy(std::span<const std::uint8_t> bytes, std::uint8_t* buffer,
                       std::int32_t capacity, std::int32_t* length) {
    // A sealed blob is 81 bytes longer than its plain text, which may itself be as long as a
    // 32-bit length allows.
    if (bytes.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) {
        // This refusal happens before *length is written, so a size that would wrap to a negative
        // int32 is never reported.
        return security::errSecDataTooLarge;
    }
    *length = std::int32_t(bytes.size());
    // The length is written first so the caller can retry with exactly that capacity. For example,
    // 93 result bytes with capacity 92 answer 1, *length is 93 and the buffer is untouched.
    // Capacity is non-negative by validOut, so the cast cannot wrap.
    if (std::size_t(capacity) < bytes.size()) return 1;
    // The copy is skipped for an empty result, where the buffer may be null with capacity 0.
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    return 0;
}

std::int32_t touchCopy(const Data& bytes, std::uint8_t* buffer, std::int32_t capacity,
                       std::int32_t* length) {
    return touchCopy(std::span(bytes.bytes(), bytes.size()), buffer, capacity, length);
}

// Biometry is checked first, so that without it the keychain is never queried.
std::int32_t nbTouchAvailable() {
    localauthentication::LAContext context;
    if (!context.canEvaluatePolicy(
            localauthentication::LAPolicy::deviceOwnerAuthenticationWithBiometrics, nullptr)) {
        return 0;
    }
    security::Query probe = touchQuery(kProbeTag);
    probe.matchLimit = security::MatchLimit::one;
    // No result is requested; only the status shows whether the keychain answered.
    const OSStatus status = security::SecItemCopyMatching(probe, nullptr);
    // Only a keychain that answers counts: "no such key" is the expected answer.
    return status == security::errSecSuccess || status == security::errSecItemNotFound ? 1 : 0;
}

std::int32_t nbTouchCreate(const char* tag) {
    if (tag == nullptr) return security::errSecParam;
    // One key per tag, so seal and open never pick different keys.
    const OSStatus existing = security::SecItemCopyMatching(touchQuery(tag), nullptr);
    // Any other status, including keychain errors, falls through to creation rather than being
    // returned here.
    if (existing == security::errSecSuccess) return security::errSecDuplicateItem;

    std::optional<CFError> error;
    // The access control allows use only while the device is unlocked and never off this device.
    // Each private-key use needs biometry from the currently enrolled set.
    auto access = security::SecAccessControlCreateWithFlags(
        nullptr, security::Accessibility::whenUnlockedThisDeviceOnly,
        security::kSecAccessControlPrivateKeyUsage | security::kSecAccessControlBiometryCurrentSet,
        &error);
    if (!access) return codeOf(error);

    security::KeyGenerationAttributes attributes;
    attributes.keyType = security::KeyType::ecSECPrimeRandom;
    attributes.keySizeInBits = 256;
    // The key is generated in the Secure Enclave. Its private-key attributes carry the tag and the
    // access control made above.
    attributes.tokenID = security::TokenID::secureEnclave;
    attributes.useDataProtectionKeychain = true;
    attributes.privateKeyAttrs = {true, tagBytes(tag), std::move(access)};
    const auto key = security::SecKeyCreateRandomKey(attributes, &error);
    // The created key is not kept here; seal and open find it later by its tag.
    return key ? security::errSecSuccess : codeOf(error);
}

std::int32_t nbTouchSeal(const char* tag, const std::uint8_t* plain, std::int32_t length,
                         std::uint8_t* buffer, std::int32_t capacity, std::int32_t* outLength) {
    if (tag == nullptr || !validIn(plain, length) || !validOut(buffer, capacity, outLength)) {
        return security::errSecParam;
    }
    // Sealing needs only the public half, so no authentication context and no prompt are involved.
    const PrivateKeyLookup found = touchPrivateKey(tag, nullptr);
    if (found.status != security::errSecSuccess) return found.status;
    const auto publicKey = security::SecKeyCopyPublicKey(found.key);
    // A missing public key comes with no error object, so it reads as errSecParam.
    if (!publicKey) return security::errSecParam;
    std::optional<CFError> error;
    const auto sealed = security::SecKeyCreateEncryptedData(
        publicKey, touchAlgorithm(), Data(plain, std::size_t(length)), &error);
    if (!sealed) return codeOf(error);
    return touchCopy(*sealed, buffer, capacity, outLength);
}

std::int32_t nbTouchOpen(const char* tag, const char* reason, const std::uint8_t* sealed,
                         std::int32_t length, std::uint8_t* buffer, std::int32_t capacity,
                         std::int32_t* outLength) {
    if (tag == nullptr || reason == nullptr || !validIn(sealed, length) ||
        !validOut(buffer, capacity, outLength)) {
        return security::errSecParam;
    }
    // The context carries the reason to the prompt. The key found through it is used for the
    // decryption below while the context is still alive.
    localauthentication::LAContext context;
    context.setLocalizedReason(reason);
    const PrivateKeyLookup found = touchPrivateKey(tag, &context);
    // A missing key fails here, before any prompt.
    if (found.status != security::errSecSuccess) return found.status;
    std::optional<CFError> error;
    const auto plain = security::SecKeyCreateDecryptedData(
        found.key, touchAlgorithm(), Data(sealed, std::size_t(length)), &error);
    if (!plain) return codeOf(error);
    return touchCopy(*plain, buffer, capacity, outLength);
}

std::int32_t nbTouchDelete(const char* tag) {
    if (tag == nullptr) return security::errSecParam;
    const OSStatus status = security::SecItemDelete(touchQuery(tag));
    // This makes delete repeatable: deleting twice, or deleting a tag that was never created,
    // answers 0.
    if (status == security::errSecItemNotFound || status == security::errSecMissingEntitlement) {
        return security::errSecSuccess;
    }
    return status;
}

}  // namespace tessel::sealing
