#pragma once
// The echo cancellers the JVM holds by handle, and the work of the C interface on them.
// Every function may be called from any thread.

#include <cstdint>

namespace tessel::aec {

// A new canceller for frames at the rate (Hz): its handle (>= 1, never reused), or -1 when no
// processor could be made or no handle is left. The rate is checked when frames are processed.
std::int32_t nbAecCreate(std::int32_t sampleRate);

// Cancels the far end's echo in the near end, overwritten with the result only when the answer
// is 0. Returns -1 for an unknown handle, else the processing library's code (0 on success).
std::int32_t nbAecProcess(std::int32_t handle, const float* far, float* near, std::int32_t count);

// Forgets the canceller; a frame running on it finishes on its own reference first.
void nbAecDestroy(std::int32_t handle);

}  // namespace tessel::aec
