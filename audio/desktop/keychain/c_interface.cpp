/*
 * C entry points for the keychain items. Each forwards its arguments unchanged to the keychain
 * function with the same role, wrapped in guarded with kFailed as the answer for an unexpected
 * failure. No argument is checked here: null names, negative lengths and similar input are
 * answered by the keychain functions.
 */
#include "audio/desktop/keychain/c_interface.h"

#include "audio/desktop/keychain/keychain.h"
#include "audio/jni/guarded.h"
#include "platform/security/status.h"

using namespace tessel::keychain;
using tessel::jni::guarded;

namespace {
// An unexpected failure (no memory) reads as a failing component, never as success.
constexpr int32_t kFailed = security::errSecInternalComponent;
}  // namespace

int32_t nb_keychain_set(const char* service, const char* account, const uint8_t* data,
                        int32_t length) {
    // The lambda captures by reference, so the keychain function receives the caller's own
    // pointers.
    return guarded<int32_t>(kFailed, [&] { return nbKeychainSet(service, account, data, length); });
}

int32_t nb_keychain_get(const char* service, const char* account, uint8_t* buffer, int32_t capacity,
                        int32_t* length) {
    return guarded<int32_t>(
        kFailed, [&] { return nbKeychainGet(service, account, buffer, capacity, length); });
}

int32_t nb_keychain_delete(const char* service, const char* account) {
    return guarded<int32_t>(kFailed, [&] { return nbKeychainDelete(service, account); });
}

// *where is written only by nbKeychainDeviceSet; an unexpected failure returns kFailed and leaves
// it as the caller set it.
int32_t nb_keychain_device_set(const char* service, const char* account, const uint8_t* data,
                               int32_t length, int32_t* where) {
    return guarded<int32_t>(
        kFailed, [&] { return nbKeychainDeviceSet(service, account, data, length, where); });
}

int32_t nb_keychain_device_get(const char* service, const char* account, uint8_t* buffer,
                               int32_t capacity, int32_t* length) {
    return guarded<int32_t>(
        kFailed, [&] { return nbKeychainDeviceGet(service, account, buffer, capacity, length); });
}

int32_t nb_keychain_device_delete(const char* service, const char* account) {
    return guarded<int32_t>(kFailed, [&] { return nbKeychainDeviceDelete(service, account); });
}
