#pragma once
// The C interface of cloud sync. Every function may be called from any thread; none throws.
// Buffers returned by nb_sync_poll and nb_sync_user are released with nb_sync_free.

#include <stdint.h>

#include "base/export.h"

// 1 when this process's signature grants the sync container, else 0.
NB_EXPORT int32_t nb_sync_available(void);
// Opens a session from the saved state (null, or a length outside 1 to 8 MiB: none) and starts
// its open command: a handle of 1 or more, or -1.
NB_EXPORT int32_t nb_sync_open(const uint8_t* state, int32_t length);
// Starts a fetch: 0, -1 unknown or closed session, -2 a command is running.
NB_EXPORT int32_t nb_sync_fetch(int32_t handle);
// Starts a send of the SendRequest document: 0, -1, -2 as fetch, -3 the request was refused.
NB_EXPORT int32_t nb_sync_send(int32_t handle, const uint8_t* request, int32_t length);
// Starts deleting the sync zone: 0, -1, -2 as fetch.
NB_EXPORT int32_t nb_sync_delete_zone(int32_t handle);
// The oldest event, waiting up to the time-out: the bytes (their count in *length, *status 0),
// or null with *status 1 (timed out), -1 (unknown or closed session) or -2 (no memory; the
// event stays queued).
NB_EXPORT uint8_t* nb_sync_poll(int32_t handle, int32_t timeout_ms, int32_t* length,
                                int32_t* status);
// The account probe's answer in UTF-8 (count in *length), "OFFLINE" after the time-out; null
// without memory.
NB_EXPORT uint8_t* nb_sync_user(int32_t timeout_ms, int32_t* length);
NB_EXPORT void nb_sync_free(void* buffer);
// Closes the session and forgets the handle; an unknown handle does nothing.
NB_EXPORT void nb_sync_close(int32_t handle);
