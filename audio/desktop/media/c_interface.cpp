// The C interface of audio file playback: each function forwards to its module function, and no
// exception crosses the boundary.
#include "audio/desktop/media/c_interface.h"

#include "audio/desktop/media/media_players.h"

using namespace tessel::media;

int64_t nb_media_open(const char* path) try {
    return path != nullptr ? nbMediaOpen(path) : 0;
} catch (...) {
    return 0;
}

double nb_media_duration(int64_t handle) try { return nbMediaDuration(handle); } catch (...) {
    return 0;
}

double nb_media_position(int64_t handle) try { return nbMediaPosition(handle); } catch (...) {
    return 0;
}

int32_t nb_media_playing(int64_t handle) try { return nbMediaPlaying(handle); } catch (...) {
    return 0;
}

void nb_media_play(int64_t handle) try { nbMediaPlay(handle); } catch (...) {
}

void nb_media_pause(int64_t handle) try { nbMediaPause(handle); } catch (...) {
}

void nb_media_seek(int64_t handle, double seconds) try {
    nbMediaSeek(handle, seconds);
} catch (...) {
}

void nb_media_close(int64_t handle) try { nbMediaClose(handle); } catch (...) {
}
