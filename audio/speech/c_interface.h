#pragma once
// The C interface of the speech front's local recogniser and of the last-error text. Every
// function may be called from any thread; none throws. Open, transcribe and close block the
// caller while the engine works.

#include <stdint.h>

#include "base/export.h"

// Opens a recogniser on the folder of compiled model files (UTF-8 path); with cpu_only non-zero
// the models run on the CPU only. Returns a handle of 1 or more, or -1 with the last error set
// (the engine's texts; "no model folder given" for a null path).
NB_EXPORT int32_t nb_speech_open(const char* folder, int32_t cpu_only);
// Transcribes `count` 16 kHz mono samples (copied before any work; fewer than 4800 are padded
// with zeros) and keeps the speech result text for nb_speech_result. Returns the text's UTF-8
// byte count, or -1 with the last error set: "unknown recognizer <handle>", the engine's texts,
// or a refusal of a negative count or of null samples with a positive count. A failure keeps
// the previous result.
NB_EXPORT int32_t nb_speech_transcribe(int32_t handle, const float* samples, int32_t count);
// The last result text, written as `write` does; -1 for an unknown handle (last error unchanged).
NB_EXPORT int32_t nb_speech_result(int32_t handle, char* buffer, int32_t capacity);
// Cleans the recogniser up and forgets the handle; an unknown handle does nothing.
NB_EXPORT void nb_speech_close(int32_t handle);
// The last-error text (empty before any failure), written as `write` does.
NB_EXPORT int32_t nb_speech_error(char* buffer, int32_t capacity);
