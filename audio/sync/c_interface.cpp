#include "audio/sync/c_interface.h"

#include <cstdlib>

#include "audio/sync/sync_interface.h"

using namespace tessel::sync;

// No exception may cross the C boundary: an unexpected failure answers as a refusal would.
int32_t nb_sync_available(void) try { return nbSyncAvailable(); } catch (...) {
    return 0;
}

int32_t nb_sync_open(const uint8_t* state, int32_t length) try {
    return nbSyncOpen(state, length);
} catch (...) {
    return -1;
}

int32_t nb_sync_fetch(int32_t handle) try { return nbSyncFetch(handle); } catch (...) {
    return -1;
}

int32_t nb_sync_send(int32_t handle, const uint8_t* request, int32_t length) try {
    return nbSyncSend(handle, request, length);
} catch (...) {
    return -3;
}

int32_t nb_sync_delete_zone(int32_t handle) try { return nbSyncDeleteZone(handle); } catch (...) {
    return -1;
}

uint8_t* nb_sync_poll(int32_t handle, int32_t timeout_ms, int32_t* length, int32_t* status) try {
    return static_cast<uint8_t*>(nbSyncPoll(handle, timeout_ms, length, status));
} catch (...) {
    if (status != nullptr) *status = -2;
    return nullptr;
}

uint8_t* nb_sync_user(int32_t timeout_ms, int32_t* length) try {
    return static_cast<uint8_t*>(nbSyncUser(timeout_ms, length));
} catch (...) {
    return nullptr;
}

void nb_sync_free(void* buffer) {
    std::free(buffer);
}

void nb_sync_close(int32_t handle) try { nbSyncClose(handle); } catch (...) {
}
