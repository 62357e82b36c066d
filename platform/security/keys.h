#pragma once
// Keys, as the sealing area uses them: access control, P-256 keys made in a simulated Secure
// Enclave, their public halves, and the platform's ECIES encryption
// (kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA256AESGCM).
//
// The keys are real P-256 keys made and used with OpenSSL. A private half never leaves this
// stand-in's memory: it is never exported, never written to any store, and its memory is wiped
// when the key is deleted and the last reference to it is gone. Such keys do not outlive the
// process. A permanent key is an item of class key in the data-protection keychain (items.h):
// SecItemCopyMatching with returnRef finds it, SecItemDelete deletes it.
//
// A sealed blob is the ephemeral public key (65 bytes, uncompressed), the cipher text (as long
// as the plain text) and the AES-GCM tag (16 bytes): the plain text plus 81 bytes. The AES-128
// key and the 16-byte IV are the 32 bytes that ANSI X9.63 key derivation with SHA-256 draws from
// the Diffie-Hellman shared secret, with the ephemeral public key as shared information.
//
// Decrypting with a private key whose access control holds kSecAccessControlBiometryCurrentSet
// first shows the biometric prompt (LocalAuthentication) with the reason of the authentication
// context given at look-up, and blocks until it is answered. The failures, as CFError codes in
// the NSOSStatusErrorDomain:
//   errSecUserCanceled   (-128)    the prompt was cancelled;
//   errSecAuthFailed     (-25293)  the finger did not match;
//   errSecInvalidKeyRef  (-67712)  the key is unusable: bound to an enrolled set of fingers that
//                                  has changed (or is gone), or deleted since it was looked up;
//   errSecDecode         (-26275)  the blob is malformed (too short, no point of the curve) or
//                                  was not sealed to this key (the tag does not verify);
//   errSecParam          (-50)     another algorithm, or a key of the wrong kind for the call;
//   errSecMissingEntitlement (-34018) a data-protection key for an unentitled signature.
//
// Thread safety: every call may be made from any thread; a SecKey may be shared between threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/security/data.h"
#include "platform/security/items.h"
#include "platform/security/status.h"

namespace security {

// A failure with its domain and code.
struct CFError {
    std::string domain;
    std::int64_t code = 0;
};
inline constexpr std::string_view kNSOSStatusErrorDomain = "NSOSStatusErrorDomain";

// SecAccessControlCreateFlags (the platform's bits).
inline constexpr std::uint64_t kSecAccessControlBiometryCurrentSet = 1u << 3;
inline constexpr std::uint64_t kSecAccessControlPrivateKeyUsage = 1u << 30;

// How a key may be used: when the device must be unlocked, and what the user must show.
class SecAccessControl {
public:
    SecAccessControl(Accessibility protection, std::uint64_t flags)
        : protection_(protection), flags_(flags) {}
    Accessibility protection() const { return protection_; }
    std::uint64_t flags() const { return flags_; }

private:
    Accessibility protection_;
    std::uint64_t flags_;
};

// An access control, or null with *error (when not null) set for flags this stand-in does not
// know. The allocator is ignored, as every caller passes the default one.
std::shared_ptr<SecAccessControl> SecAccessControlCreateWithFlags(const void* allocator,
                                                                  Accessibility protection,
                                                                  std::uint64_t flags,
                                                                  std::optional<CFError>* error);

// Attributes of SecKeyCreateRandomKey.
struct PrivateKeyAttributes {
    bool isPermanent = false;                         // kSecAttrIsPermanent
    std::optional<Data> applicationTag;               // kSecAttrApplicationTag
    std::shared_ptr<SecAccessControl> accessControl;  // kSecAttrAccessControl
};
struct KeyGenerationAttributes {
    KeyType keyType = KeyType::ecSECPrimeRandom;  // kSecAttrKeyType
    int keySizeInBits = 256;                      // kSecAttrKeySizeInBits
    std::optional<TokenID> tokenID;               // kSecAttrTokenID
    bool useDataProtectionKeychain = false;       // kSecUseDataProtectionKeychain
    PrivateKeyAttributes privateKeyAttrs;         // kSecPrivateKeyAttrs
};

// A key: an opaque reference shared by whoever holds it.
class SecKey;
using SecKeyRef = std::shared_ptr<SecKey>;

// A new private key, stored as a key item when permanent; null with *error set on failure
// (errSecParam for a type or size other than P-256, errSecMissingEntitlement as above).
SecKeyRef SecKeyCreateRandomKey(const KeyGenerationAttributes& attributes,
                                std::optional<CFError>* error);

// The public half of a key (itself for a public key); null only for a null key.
SecKeyRef SecKeyCopyPublicKey(const SecKeyRef& key);

// The algorithm names (SecKeyAlgorithm constants).
using SecKeyAlgorithm = std::string_view;
extern const SecKeyAlgorithm kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA256AESGCM;

// Seals the plain text to a public (or private) key; none with *error set on failure.
std::optional<Data> SecKeyCreateEncryptedData(const SecKeyRef& key, SecKeyAlgorithm algorithm,
                                              const Data& plaintext, std::optional<CFError>* error);

// Opens a blob with a private key, after the prompt its access control asks for; none with
// *error set on failure (codes above). Blocks while the prompt waits for its answer.
std::optional<Data> SecKeyCreateDecryptedData(const SecKeyRef& key, SecKeyAlgorithm algorithm,
                                              const Data& ciphertext,
                                              std::optional<CFError>* error);

}  // namespace security
