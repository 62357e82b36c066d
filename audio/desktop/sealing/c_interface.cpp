/*
 * Exposes the sealing functions under C names, each call run through guarded so that none throws
 * across the boundary. Arguments pass through unchanged, and the sealing function's status comes
 * back as is. Only an unexpected failure inside the call is replaced, by the first argument given
 * to guarded.
 */
#include "audio/desktop/sealing/c_interface.h"

#include "audio/desktop/sealing/sealing.h"
#include "audio/jni/guarded.h"
#include "platform/security/status.h"

using namespace tessel::sealing;
using tessel::jni::guarded;

namespace {
// An unexpected failure (no memory) reads as a failing component, never as success.
constexpr int32_t kFailed = security::errSecInternalComponent;
}  // namespace

int32_t nb_touch_available(void) {
    // The fallback here is 0, meaning unavailable, rather than kFailed, so this function only ever
    // answers 0 or 1.
    return guarded<int32_t>(0, [&] { return nbTouchAvailable(); });
}

int32_t nb_touch_create(const char* tag) {
    return guarded<int32_t>(kFailed, [&] { return nbTouchCreate(tag); });
}

int32_t nb_touch_seal(const char* tag, const uint8_t* plain, int32_t length, uint8_t* buffer,
                      int32_t capacity, int32_t* out_length) {
    return guarded<int32_t>(
        kFailed, [&] { return nbTouchSeal(tag, plain, length, buffer, capacity, out_length); });
}

int32_t nb_touch_open(const char* tag, const char* reason, const uint8_t* sealed, int32_t length,
                      uint8_t* buffer, int32_t capacity, int32_t* out_length) {
    return guarded<int32_t>(kFailed, [&] {
        return nbTouchOpen(tag, reason, sealed, length, buffer, capacity, out_length);
    });
}

int32_t nb_touch_delete(const char* tag) {
    return guarded<int32_t>(kFailed, [&] { return nbTouchDelete(tag); });
}
