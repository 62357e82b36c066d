#pragma once
// Sealing with biometry: for a tag of the JVM program's choosing, a P-256 private key in the
// Secure Enclave whose every use needs a fingerprint of the set enrolled when it was made.
// Anyone may seal bytes to its public half without a prompt; only the key itself opens them,
// after a prompt that shows the caller's reason.
//
// Statuses: 0 success, 1 the output buffer is too small (the needed size is in *length, nothing
// copied), otherwise the platform's code: a Security status (-25300 no key for the tag, -25299 a
// key exists already, -34018 no keychain entitlement) or the code of the error a key operation
// reported (see platform/security/keys.h: -128 cancelled, -25293 no match, -67712 key
// invalidated, -26275 malformed or foreign blob); -50 for a failure that came with no error or
// error code 0, and for a null argument or a negative length or capacity (nothing touched);
// -25302 for a result longer than a 32-bit length can report (nothing touched).
// Plain texts are secrets: never logged, and every buffer of ours that held one is wiped before
// it is freed.
//
// Thread safety: any thread. nbTouchOpen blocks its caller while the prompt is up.

#include <cstdint>
#include <memory>
#include <span>

#include "platform/security/items.h"

namespace tessel::sealing {

// 1 when biometry is there and the data-protection keychain usable, else 0.
std::int32_t nbTouchAvailable();
// Makes the tag's key; -25299 when the tag has one already, which stays.
std::int32_t nbTouchCreate(const char* tag);
// Seals the plain bytes to the tag's key into the buffer.
std::int32_t nbTouchSeal(const char* tag, const std::uint8_t* plain, std::int32_t length,
                         std::uint8_t* buffer, std::int32_t capacity, std::int32_t* outLength);
// Opens the sealed bytes with the tag's key after the prompt, into the buffer.
std::int32_t nbTouchOpen(const char* tag, const char* reason, const std::uint8_t* sealed,
                         std::int32_t length, std::uint8_t* buffer, std::int32_t capacity,
                         std::int32_t* outLength);
// Deletes the tag's key; a missing key (or keychain) is success.
std::int32_t nbTouchDelete(const char* tag);

// The tag's private key, looked up with the authentication context (none: no prompt is
// prepared); the lookup's status on failure.
struct PrivateKeyLookup {
    std::int32_t status;
    std::shared_ptr<security::SecKey> key;
};
PrivateKeyLookup touchPrivateKey(const char* tag, const localauthentication::LAContext* context);

// Writes the byte count to *length and copies the bytes when they fit (0), else 1. More bytes
// than a 32-bit length can count are refused with errSecDataTooLarge (-25302), nothing written.
std::int32_t touchCopy(std::span<const std::uint8_t> bytes, std::uint8_t* buffer,
                       std::int32_t capacity, std::int32_t* length);
std::int32_t touchCopy(const security::Data& bytes, std::uint8_t* buffer, std::int32_t capacity,
                       std::int32_t* length);

}  // namespace tessel::sealing
