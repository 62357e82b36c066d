#pragma once
// Echo cancellation: removes from a near-end signal (the microphone) the echo of a far-end
// signal (what the machine plays), one 10 ms mono frame at a time, one processor per canceller
// handle. Every function may be called from any thread; none throws.

#include <stdint.h>

#include "base/export.h"

// A new canceller for frames at the rate (Hz): its handle (>= 1; handles are never reused), or
// -1 when no processor could be made. The rate is checked when frames are processed.
NB_EXPORT int32_t nb_aec_create(int32_t sampleRate);

// Cancels the far end's echo in the near end, which is overwritten with the result on success.
// count must be exactly rate / 100 and both arrays must hold count samples. Returns 0, -1 for an
// unknown handle, or the processing library's negative code: -7 for a rate it cannot run at,
// -8 for a count that is not rate / 100 (0 and negative included). The near end is left as it
// was unless the result is 0.
NB_EXPORT int32_t nb_aec_process(int32_t handle, const float* far, float* near, int32_t count);

// Destroys the canceller; a frame being processed on it finishes first on its own reference.
// An unknown handle does nothing.
NB_EXPORT void nb_aec_destroy(int32_t handle);
