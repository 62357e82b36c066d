#pragma once
// The Security framework's result codes that this stand-in reports (OSStatus values, as the
// platform defines them).

#include <cstdint>

namespace security {

using OSStatus = std::int32_t;

inline constexpr OSStatus errSecSuccess = 0;
// An argument is not acceptable.
inline constexpr OSStatus errSecParam = -50;
// The user cancelled the operation.
inline constexpr OSStatus errSecUserCanceled = -128;
// The keychain service is not available (here: no Secret Service answers).
inline constexpr OSStatus errSecNotAvailable = -25291;
// An item with the same primary attributes already exists.
inline constexpr OSStatus errSecDuplicateItem = -25299;
// No item matches the query.
inline constexpr OSStatus errSecItemNotFound = -25300;
// The data is too large for the operation.
inline constexpr OSStatus errSecDataTooLarge = -25302;
// The operation would need user interaction (here: a locked collection or a password prompt).
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;
// Data could not be decoded (here: the Secret Service answered something malformed).
inline constexpr OSStatus errSecDecode = -26275;
// An internal component failed (here: any other Secret Service failure).
inline constexpr OSStatus errSecInternalComponent = -2070;
// The signature lacks the entitlement the data-protection keychain requires.
inline constexpr OSStatus errSecMissingEntitlement = -34018;

}  // namespace security
