#pragma once
// The C interface of the OS services. Every function may be called from any thread; none throws.

#include <stdint.h>

#include "base/export.h"

// The microphone permission: 0 not yet asked, 1 authorised, 2 refused or restricted.
NB_EXPORT int32_t nb_mic_permission(void);
// Asks for the microphone permission and blocks until the user answers: 1 granted, 2 not.
NB_EXPORT int32_t nb_mic_request(void);
// The host time in nanoseconds, the clock of every capture stamp.
NB_EXPORT uint64_t nb_host_nanos(void);
// Begins a process activity that keeps the system from idle sleep; returns its handle (>= 1).
NB_EXPORT int32_t nb_activity_begin(const char* reason);
// Ends the activity; an unknown or already ended handle does nothing.
NB_EXPORT void nb_activity_end(int32_t handle);
// The thermal state: 0 nominal, 1 fair, 2 serious, 3 critical.
NB_EXPORT int32_t nb_thermal_state(void);
// 1 when low-power mode is on, else 0.
NB_EXPORT int32_t nb_low_power(void);
// Schedules opening the URL on the main thread and returns 0; -1 when the text is no URL.
NB_EXPORT int32_t nb_open_url(const char* url);
