#pragma once
// Small platform services around capture: the microphone permission and its request, the host
// clock, process activities, the thermal state and low-power mode, and URL opening.
// Every function may be called from any thread.

#include <cstdint>

#include "audio/jni/handle_table.h"

namespace tessel::os_services {

// The process activities begun and not yet ended; created on first use, never destroyed.
jni::Registry& activities();

// The microphone permission: 0 not yet asked, 1 authorised, 2 refused or restricted.
std::int32_t nbMicPermission();
// Asks for the microphone permission and waits, without a time-out, for the answer: 1 granted,
// 2 not granted. An already decided permission is answered at once.
std::int32_t nbMicRequest();
// The host time in nanoseconds: the clock of every capture stamp.
std::uint64_t nbHostNanos();
// Begins a user-initiated activity (which keeps the system from idle sleep) with the reason and
// returns its handle in `activities`; 0 (never a handle) once no handle can be issued, the
// activity then ended at once.
std::int32_t nbActivityBegin(const char* reason);
// Ends the activity of the handle; an unknown handle (one already ended too) does nothing.
void nbActivityEnd(std::int32_t handle);
// The thermal state: 0 nominal, 1 fair, 2 serious, 3 critical.
std::int32_t nbThermalState();
// 1 when low-power mode is on, else 0.
std::int32_t nbLowPower();
// Schedules opening the URL of the text on the main queue and returns 0, or returns -1 at once
// when the text is no URL. Whether it could be opened is not reported.
std::int32_t nbOpenUrl(const char* text);

}  // namespace tessel::os_services
