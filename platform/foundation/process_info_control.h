#pragma once
// Test control of the simulated process information. Deliverables never include this header.
//
// The world starts with no activities, thermal state nominal, low-power mode off and the version
// kDefaultOperatingSystemVersion. Every function is thread-safe.

#include <string>
#include <vector>

#include "platform/foundation/process_info.h"

namespace foundation::control {

struct ActivityRecord {
    NSActivityOptions options = 0;
    std::string reason;
    int endCount = 0;  // how often endActivity was called with its token
};

// The activities begun since the last reset, in the order they began: the last 256 of them.
std::vector<ActivityRecord> activities();

void setThermalState(NSProcessInfoThermalState state);
void setLowPowerMode(bool enabled);
// The version the process information reports from now on (26.0, 26.4 ...).
void setOperatingSystemVersion(NSOperatingSystemVersion version);

// Back to no activities, nominal, off and the default version.
void resetProcessInfo();

}  // namespace foundation::control
