#pragma once
// Keychain items of the JVM program: generic passwords named by a service and an account text,
// holding opaque bytes. Two families: the plain one, in the keychain the platform picks by
// default, and the device-bound one, which never synchronises, is readable after the first
// unlock on this device only, and lives in the data-protection keychain when the signature
// allows it, else in the legacy keychain.
//
// Every function runs on the caller's thread, keeps no state and answers the platform's status
// unchanged: 0 success, 1 (get only) the buffer is too small and *length holds the size needed,
// otherwise a Security status (errSecItemNotFound -25300, errSecMissingEntitlement -34018, ...).
// Names are NUL-terminated UTF-8 (ill-formed sequences read as U+FFFD); a null name, a null
// value with a non-zero length, a null out-pointer, or a negative length or capacity answers
// errSecParam (-50) and touches nothing. Get functions never write a terminator. Values are
// secrets: never logged, and every copy made here is wiped before it is freed.
//
// Each function makes all its platform calls within one bound (4.5 s), so it answers within 5 s
// whatever the store does.
//
// Thread safety: any thread, concurrently; calls on the same service and account follow one
// another within the process, so two first sets make one item.

#include <cstdint>

namespace tessel::keychain {

// Stores the value: updates the item's data when it exists, else adds it.
std::int32_t nbKeychainSet(const char* service, const char* account, const std::uint8_t* data,
                           std::int32_t length);
// Reads the value into the buffer: writes its size to *length, then copies it when it fits
// (0) or answers 1. Any other status leaves buffer and *length untouched.
std::int32_t nbKeychainGet(const char* service, const char* account, std::uint8_t* buffer,
                           std::int32_t capacity, std::int32_t* length);
// Deletes the item; a missing item is success.
std::int32_t nbKeychainDelete(const char* service, const char* account);

// Stores a device-bound value. *where receives 1 when the data-protection keychain answered
// (whatever its status), 0 when it lacked the entitlement and the legacy keychain was used.
std::int32_t nbKeychainDeviceSet(const char* service, const char* account, const std::uint8_t* data,
                                 std::int32_t length, std::int32_t* where);
// Reads a device-bound value as nbKeychainGet does, data-protection keychain first; the legacy
// keychain is asked only when that one answered item-not-found or missing entitlement.
std::int32_t nbKeychainDeviceGet(const char* service, const char* account, std::uint8_t* buffer,
                                 std::int32_t capacity, std::int32_t* length);
// Deletes the device-bound item from both keychains. Item-not-found and missing entitlement are
// quiet; otherwise the legacy keychain's failure wins over the data-protection one's.
std::int32_t nbKeychainDeviceDelete(const char* service, const char* account);

}  // namespace tessel::keychain
