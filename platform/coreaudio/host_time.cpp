#include "platform/coreaudio/host_time.h"

#include <ctime>
#include <limits>

namespace coreaudio {
namespace {
// 24 MHz: 125 ns per 3 ticks.
constexpr unsigned __int128 kNanosPerThreeTicks = 125;

std::uint64_t saturate(unsigned __int128 value) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    return value > max ? max : std::uint64_t(value);
}
}  // namespace

std::uint64_t AudioGetCurrentHostTime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto nanos = std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
    return AudioConvertNanosToHostTime(nanos);
}

std::uint64_t AudioConvertHostTimeToNanos(std::uint64_t hostTime) {
    return saturate(hostTime * kNanosPerThreeTicks / 3);
}

std::uint64_t AudioConvertNanosToHostTime(std::uint64_t nanos) {
    return saturate((unsigned __int128)nanos * 3 / kNanosPerThreeTicks);
}

}  // namespace coreaudio
