/*
 * Exposes the sync interface to C callers. Each export forwards to its nbSync counterpart inside
 * guarded, whose first argument is the answer given when the call throws, so no exception crosses
 * into C. Buffers from poll and user come back as raw pointers for the caller to release with
 * nb_sync_free.
 */
#include "audio/sync/c_interface.h"

#include <cstdlib>

#include "audio/jni/guarded.h"
#include "audio/sync/sync_interface.h"

using namespace tessel::sync;
using tessel::jni::guarded;

// No exception may cross the C boundary: an unexpected failure answers as a refusal would.
int32_t nb_sync_available(void) {
    return guarded<int32_t>(0, [&] { return nbSyncAvailable(); });
}

int32_t nb_sync_open(const uint8_t* state, int32_t length) {
    return guarded<int32_t>(-1, [&] { return nbSyncOpen(state, length); });
}

int32_t nb_sync_fetch(int32_t handle) {
    return guarded<int32_t>(-1, [&] { return nbSyncFetch(handle); });
}

int32_t nb_sync_send(int32_t handle, const uint8_t* request, int32_t length) {
    // A throw here answers -3, the same as a refused request.
    return guarded<int32_t>(-3, [&] { return nbSyncSend(handle, request, length); });
}

int32_t nb_sync_delete_zone(int32_t handle) {
    return guarded<int32_t>(-1, [&] { return nbSyncDeleteZone(handle); });
}

uint8_t* nb_sync_poll(int32_t handle, int32_t timeout_ms, int32_t* length, int32_t* status) {
    bool answered = false;
    // answered is set only after nbSyncPoll returns, so it stays false when the call threw. The
    // caller then sees null with status -2, provided a status pointer was passed.
    uint8_t* event = guarded<uint8_t*>(nullptr, [&] {
        auto* bytes = static_cast<uint8_t*>(nbSyncPoll(handle, timeout_ms, length, status));
        answered = true;
        return bytes;
    });
    if (!answered && status != nullptr) *status = -2;
    return event;
}

uint8_t* nb_sync_user(int32_t timeout_ms, int32_t* length) {
    return guarded<uint8_t*>(nullptr,
                             [&] { return static_cast<uint8_t*>(nbSyncUser(timeout_ms, length)); });
}

void nb_sync_free(void* buffer) {
    // std::free on a null pointer does nothing.
    std::free(buffer);
}

void nb_sync_close(int32_t handle) {
    // Close has no result, so guarded only absorbs a failure.
    guarded([&] { nbSyncClose(handle); });
}
