#pragma once
// The C interface of the system speech recogniser of macOS 26 and of its asset installation.
// Every function may be called from any thread; none throws. Failure texts are read through
// nb_speech_error. On an older system status answers 0 and install, open and transcribe fail
// with "Apple speech transcription requires macOS 26".

#include <stdint.h>

#include "base/export.h"

// 0 the recogniser is not available, 1 the language is not supported, 2 supported without its
// assets, 3 installed. Waits while the status is worked out; 0 for a null language.
NB_EXPORT int32_t nb_apple_speech_status(const char* language);
// Starts installing the language's assets and returns an installation handle of 1 or more at
// once, or -1 with the last error set ("no language given" for a null language).
NB_EXPORT int32_t nb_apple_speech_install(const char* language);
// The installation's progress: 0 to 0.99 while it runs, 1.0 once done, -1.0 when it failed (the
// last error then says why) or the handle is unknown ("unknown installation <handle>"). The
// first poll that answers 1.0 or -1.0 forgets the handle.
NB_EXPORT double nb_apple_speech_install_progress(int32_t installation);
// Opens the recogniser for an installed language and warms it up. Returns a handle of 1 or more,
// or -1 with the last error set.
NB_EXPORT int32_t nb_apple_speech_open(const char* language);
// Transcribes `count` 16 kHz mono samples (copied before any work, never padded) and keeps the
// speech result text for nb_apple_speech_result. Returns the text's UTF-8 byte count, or -1
// with the last error set; a failure keeps the previous result and confidence.
NB_EXPORT int32_t nb_apple_speech_transcribe(int32_t handle, const float* samples, int32_t count);
// The last result text, written as `write` does; -1 for an unknown handle (last error unchanged).
NB_EXPORT int32_t nb_apple_speech_result(int32_t handle, char* buffer, int32_t capacity);
// The mean confidence of the recogniser's last completed analysis; 0.0 for an unknown handle.
NB_EXPORT double nb_apple_speech_confidence(int32_t handle);
// Forgets the handle; an unknown handle does nothing.
NB_EXPORT void nb_apple_speech_close(int32_t handle);
