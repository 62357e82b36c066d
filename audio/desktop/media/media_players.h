#pragma once
// Audio file playback: players of audio files under 64-bit handles, which the JVM starts,
// pauses, seeks, polls and closes. Playback runs inside the platform's player; nothing calls
// back.
//
// Every operation may be called from any thread, concurrently. `mediaLock` is held only for the
// map's look-up, insertion or removal, never while a player is called, so a slow player call
// holds up no other handle; a close racing with a call leaves that call its own reference.

#include <cstdint>
#include <map>
#include <memory>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace avfaudio {
class AVAudioPlayer;
}

namespace tessel::media {

class MediaPlayers {
public:
    MediaPlayers() = default;
    MediaPlayers(const MediaPlayers&) = delete;
    MediaPlayers& operator=(const MediaPlayers&) = delete;

    // Opens and prepares a player of the file and returns its handle: 1 for the first, each
    // later one greater, never reused; only a successful open takes one. 0 when the file cannot
    // be played (missing, unreadable, no audio format, no frames) or no handle is left.
    std::int64_t open(const char* path) EXCLUDES(mediaLock);
    // Seconds; 0 for an unknown handle. An MP3 without a length header has an estimate until the
    // player's background scan ends.
    double duration(std::int64_t handle) EXCLUDES(mediaLock);
    double position(std::int64_t handle) EXCLUDES(mediaLock);
    // 1 while playing, else 0 (and for an unknown handle).
    std::int32_t playing(std::int64_t handle) EXCLUDES(mediaLock);
    // Commands: an unknown handle does nothing.
    void play(std::int64_t handle) EXCLUDES(mediaLock);
    void pause(std::int64_t handle) EXCLUDES(mediaLock);
    // Moves to the seconds clamped to the file: below 0, -infinity or not a number is 0, beyond
    // the duration (+infinity too) is the duration.
    void seek(std::int64_t handle, double seconds) EXCLUDES(mediaLock);
    // Forgets the handle and stops its player.
    void close(std::int64_t handle) EXCLUDES(mediaLock);

private:
    std::shared_ptr<avfaudio::AVAudioPlayer> find(std::int64_t handle) EXCLUDES(mediaLock);

    Mutex mediaLock;
    std::map<std::int64_t, std::shared_ptr<avfaudio::AVAudioPlayer>> mediaPlayers
        GUARDED_BY(mediaLock);
    std::int64_t mediaNext GUARDED_BY(mediaLock) = 1;
};

// The process's players, created on first use and never destroyed.
MediaPlayers& processMedia();

// The module functions behind the C interface, on the process's players.
std::int64_t nbMediaOpen(const char* path);
double nbMediaDuration(std::int64_t handle);
double nbMediaPosition(std::int64_t handle);
std::int32_t nbMediaPlaying(std::int64_t handle);
void nbMediaPlay(std::int64_t handle);
void nbMediaPause(std::int64_t handle);
void nbMediaSeek(std::int64_t handle, double seconds);
void nbMediaClose(std::int64_t handle);

}  // namespace tessel::media
