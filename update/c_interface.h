#pragma once
// The update library's C interface, and the module functions each nb_update_* forwards to.
// Every function may be called from any thread and returns without waiting for the main queue.

#include <cstdint>

#include "base/export.h"

namespace tessel::update {

// 1 when the main bundle's information dictionary names both the feed and the signing key (the
// updater then starts, once), else 0.
int32_t nbUpdateStart();
// Asks for a user-initiated update check.
void nbUpdateCheck();
// Non-zero: the program is busy (a relaunch waits); 0: idle.
void nbUpdateBusy(int32_t flag);

}  // namespace tessel::update

NB_EXPORT int32_t nb_update_start();
NB_EXPORT void nb_update_check();
NB_EXPORT void nb_update_busy(int32_t flag);
