// The C interface of audio file playback: each function forwards to its module function, and no
// exception crosses the boundary.
#include "audio/desktop/media/c_interface.h"

#include "audio/desktop/media/media_players.h"
#include "audio/jni/guarded.h"

using namespace tessel::media;
using tessel::jni::guarded;

// A null path gets 0 without entering the module. 0 is also the value given to guarded and the
// module's answer for a file that cannot open, so callers see one failure value.
int64_t nb_media_open(const char* path) {
    if (path == nullptr) return 0;
    return guarded<int64_t>(0, [&] { return nbMediaOpen(path); });
}

double nb_media_duration(int64_t handle) {
    return guarded<double>(0, [&] { return nbMediaDuration(handle); });
}

double nb_media_position(int64_t handle) {
    return guarded<double>(0, [&] { return nbMediaPosition(handle); });
}

// The module returns only 0 or 1.
int32_t nb_media_playing(int64_t handle) {
    return guarded<int32_t>(0, [&] { return nbMediaPlaying(handle); });
}

// Void calls use guarded without a value, and the module ignores an unknown handle.
void nb_media_play(int64_t handle) {
    guarded([&] { nbMediaPlay(handle); });
}

void nb_media_pause(int64_t handle) {
    guarded([&] { nbMediaPause(handle); });
}

void nb_media_seek(int64_t handle, double seconds) {
    guarded([&] { nbMediaSeek(handle, seconds); });
}

void nb_media_close(int64_t handle) {
    guarded([&] { nbMediaClose(handle); });
}
