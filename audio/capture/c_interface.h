#pragma once
// The C interface of the audio area. Every function may be called from any thread; none throws.

#include <stdint.h>

#include "base/export.h"

// The audio processes as separated text (bundle identifier, pid, output flag, input flag),
// written as `write` does: the byte count, or -(count + 1) when it does not fit.
NB_EXPORT int32_t nb_audio_processes(char* buffer, int32_t capacity);
// The input devices as separated text (UID, name, default-input flag), written as `write` does.
NB_EXPORT int32_t nb_input_devices(char* buffer, int32_t capacity);

// ---- Captures ----------------------------------------------------------------------------------
// A tap on the output of the processes whose bundle identifier begins with the prefix (the
// empty text: all system output): a handle ≥ 1, or a negative status (-60 no process matches,
// -50 the tap's format is not floating point, -51 no default output device or no UID, else a
// platform status, negated when it was positive).
NB_EXPORT int32_t nb_tap_open(const char* prefix);
// A capture of the input device with the UID (the empty text: the default input): a handle
// ≥ 1, or a negative status (-72 no such device or no input unit, -73 unusable input format,
// -71 the engine did not start, else a platform status, negated when it was positive).
NB_EXPORT int32_t nb_mic_open(const char* uid);
// The capture's sample rate; 0 for an unknown handle.
NB_EXPORT double nb_capture_rate(int32_t handle);
// Copies up to `capacity` samples of the oldest queued chunk into the buffer and stores the
// host-clock nanoseconds at the end of the last one in *end_nanos. Returns the count (0 when
// nothing is queued or capacity ≤ 0, *end_nanos then untouched), -1 for an unknown handle, or
// the capture's failure status (-2: a microphone could not reopen after its device changed).
NB_EXPORT int32_t nb_capture_read(int32_t handle, float* buffer, int32_t capacity,
                                  uint64_t* end_nanos);
// Samples dropped because the JVM read too slowly; 0 for an unknown handle.
NB_EXPORT int64_t nb_capture_dropped(int32_t handle);
// Stops the capture and forgets the handle; an unknown handle does nothing.
NB_EXPORT void nb_capture_close(int32_t handle);
