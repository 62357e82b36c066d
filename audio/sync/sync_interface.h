#pragma once
// What the C functions of sync do (c_interface.h forwards to these and catches everything).
//
// Results handed to the caller are allocated with `allocate` (the C library's malloc unless a
// test passes another) and released by the caller with free. Out-pointers that are null are
// not written.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/sync/sync_sessions.h"

namespace tessel::sync {

using Allocate = void* (*)(std::size_t);

std::int32_t nbSyncAvailable();
// A new session from the saved state (used only when 1 to 8,388,608 bytes are given), its open
// command started: the handle, or -1.
std::int32_t nbSyncOpen(const std::uint8_t* state, std::int32_t length);
// 0 started, -1 unknown or closed session, -2 a command is running.
std::int32_t nbSyncFetch(std::int32_t handle);
std::int32_t nbSyncDeleteZone(std::int32_t handle);
// The same, and -3 when the request is empty, larger than 32 MiB or not a SendRequest.
std::int32_t nbSyncSend(std::int32_t handle, const std::uint8_t* request, std::int32_t length);
// The oldest event (status 0, its length stored), or null with the status: 1 nothing came in
// time, -1 unknown or closed session, -2 no memory for the copy (the event stays queued).
void* nbSyncPoll(std::int32_t handle, std::int32_t timeoutMillis, std::int32_t* length,
                 std::int32_t* status, Allocate allocate = std::malloc);
// The account probe's answer as UTF-8 ("OFFLINE" when it takes longer than the time-out), or
// null when no memory could be had for it.
void* nbSyncUser(std::int32_t timeoutMillis, std::int32_t* length, Allocate allocate = std::malloc);
void nbSyncClose(std::int32_t handle);

}  // namespace tessel::sync
