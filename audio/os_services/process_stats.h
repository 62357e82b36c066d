#pragma once
// The process's own memory footprint and CPU times, read from the kernel: what the native
// `processStats` reports. Thread-safe.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessel::os_services {

struct ProcessStats {
    std::int64_t footprint = 0;      // resident memory now, bytes
    std::int64_t peakFootprint = 0;  // the most resident memory so far, bytes; -1 when unreported
    std::int64_t userMicros = 0;     // user CPU time, microseconds
    std::int64_t systemMicros = 0;   // system CPU time, microseconds
};

// The statistics now; none when the kernel could not be asked.
std::optional<ProcessStats> processStats();

struct ResidentMemory {
    std::int64_t current = 0;
    std::int64_t peak = -1;
};
// The resident memory in a process status text of the kernel (its "VmRSS:" and "VmHWM:" lines,
// in kB); none without a readable current value. A peak that is missing or unreadable is -1.
std::optional<ResidentMemory> residentMemory(std::string_view status);

}  // namespace tessel::os_services
