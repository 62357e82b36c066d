#pragma once
// The C interface of audio file playback. Every function may be called from any thread; none
// throws. Times are seconds.

#include <stdint.h>

#include "base/export.h"

// Opens and prepares a player of the file at the UTF-8 path: a handle >= 1 (never reused), or 0
// when the path is null or the file cannot be played (missing, unreadable, empty, no audio
// format that plays, no frames).
NB_EXPORT int64_t nb_media_open(const char* path);
// The file's duration; 0 for an unknown handle. For an MP3 without a length header, an estimate
// from the file's size until a background scan of the file ends (shortly after the open), then
// the exact duration.
NB_EXPORT double nb_media_duration(int64_t handle);
// The playback position; 0 for an unknown handle. It starts moving when the sound starts.
NB_EXPORT double nb_media_position(int64_t handle);
// 1 while playing, else 0.
NB_EXPORT int32_t nb_media_playing(int64_t handle);
// Starts or resumes playback; an unknown handle does nothing.
NB_EXPORT void nb_media_play(int64_t handle);
// Pauses, keeping the position.
NB_EXPORT void nb_media_pause(int64_t handle);
// Moves the position to the seconds clamped to [0, duration]; NaN goes to 0.
NB_EXPORT void nb_media_seek(int64_t handle, double seconds);
// Forgets the handle and stops its player.
NB_EXPORT void nb_media_close(int64_t handle);
