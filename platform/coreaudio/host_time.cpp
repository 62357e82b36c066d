/*
 * Keeps the host clock's time base in one atomic word and converts between ticks and nanoseconds
 * with it, reading the monotonic clock for the current time. Conversions use 128-bit arithmetic
 * and saturate, and the control functions replace the word as a whole.
 */
#include "platform/coreaudio/host_time.h"

#include <atomic>
#include <ctime>
#include <limits>

#include "platform/coreaudio/control.h"

namespace coreaudio {
namespace {

// The time base as one word, numerator in the high half, so that a reader never sees half of
// a change: nanoseconds = ticks × numer / denom.
constexpr std::uint64_t pack(std::uint32_t numer, std::uint32_t denom) {
    return std::uint64_t(numer) << 32 | denom;
}
constexpr std::uint64_t kDefaultBase = pack(125, 3);  // 24 MHz
std::atomic<std::uint64_t> timeBase{kDefaultBase};

std::uint64_t saturate(unsigned __int128 value) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    return value > max ? max : std::uint64_t(value);
}

std::uint64_t scale(std::uint64_t value, bool toNanos) {
    const std::uint64_t base = timeBase.load(std::memory_order_relaxed);
    const std::uint64_t numer = base >> 32, denom = base & 0xFFFF'FFFFu;
    // The 128-bit product cannot overflow; for example 1,000,000,000 ns × 3 / 125 gives 24,000,000
    // ticks.
    return toNanos ? saturate((unsigned __int128)value * numer / denom)
                   : saturate((unsigned __int128)value * denom / numer);
}
}  // namespace

std::uint64_t AudioGetCurrentHostTime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds since an unspecified start, converted to ticks at the current base.
    const auto nanos = std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
    return AudioConvertNanosToHostTime(nanos);
}

std::uint64_t AudioConvertHostTimeToNanos(std::uint64_t hostTime) {
    return scale(hostTime, true);
}

std::uint64_t AudioConvertNanosToHostTime(std::uint64_t nanos) {
    return scale(nanos, false);
}

namespace control {
bool setHostTimeBase(std::uint32_t numer, std::uint32_t denom) {
    // A zero in either field would divide by zero in one of the two conversion directions.
    if (numer == 0 || denom == 0) return false;
    timeBase.store(pack(numer, denom), std::memory_order_relaxed);
    return true;
}

void resetHostTimeBase() {
    timeBase.store(kDefaultBase, std::memory_order_relaxed);
}
}  // namespace control

}  // namespace coreaudio
