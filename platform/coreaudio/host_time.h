#pragma once
// The host clock that stamps all audio: a monotonic clock counted in host ticks. As on the Arm
// machines the system was made for, a tick is 1/24,000,000 s (125/3 ns) unless a test sets
// another time base (control.h), so code that forgets to convert ticks to nanoseconds shows up
// in tests. Thread-safe.

#include <cstdint>

namespace coreaudio {

// The current host time in ticks.
std::uint64_t AudioGetCurrentHostTime();

// Ticks to nanoseconds (truncated), and back, at the current time base; both saturate instead
// of overflowing.
std::uint64_t AudioConvertHostTimeToNanos(std::uint64_t hostTime);
std::uint64_t AudioConvertNanosToHostTime(std::uint64_t nanos);

}  // namespace coreaudio
