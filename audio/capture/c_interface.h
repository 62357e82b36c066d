#pragma once
// The C interface of the audio area. Every function may be called from any thread; none throws.

#include <stdint.h>

#include "audio/capture/export.h"

// The audio processes as separated text (bundle identifier, pid, output flag, input flag),
// written as `write` does: the byte count, or -(count + 1) when it does not fit.
NB_EXPORT int32_t nb_audio_processes(char* buffer, int32_t capacity);
// The input devices as separated text (UID, name, default-input flag), written as `write` does.
NB_EXPORT int32_t nb_input_devices(char* buffer, int32_t capacity);
