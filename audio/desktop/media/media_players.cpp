/*
 * Keeps one process-wide table from integer handles to audio players, guarded by a mutex, which
 * the free nbMedia functions reach through processMedia(). open loads and prepares a player before
 * locking, then locks only to issue the next handle and store it. Every other call copies the
 * player's shared_ptr out under the lock and uses it after the lock is released, so a concurrent
 * close cannot destroy a player still in use. Unknown handles give 0 or do nothing.
 */
#include "audio/desktop/media/media_players.h"

#include <limits>
#include <string>

#include "platform/avfaudio/audio_player.h"

namespace tessel::media {

std::int64_t MediaPlayers::open(const char* path) {
    if (path == nullptr) return 0;
    std::shared_ptr<avfaudio::AVAudioPlayer> player =
        avfaudio::AVAudioPlayer::playerWithContentsOfFile(path, nullptr);
    // A file the player cannot load is refused, and so is one whose duration is zero, negative or
    // NaN; the negated comparison is what catches NaN.
    if (player == nullptr || !(player->duration() > 0)) return 0;
    player->prepareToPlay();
    MutexLock lock(mediaLock);
    // Handles are never reused: once the last is issued, no further open succeeds.
    if (mediaNext == std::numeric_limits<std::int64_t>::max()) return 0;
    const std::int64_t handle = mediaNext++;
    mediaPlayers.emplace(handle, std::move(player));
    return handle;
}

std::shared_ptr<avfaudio::AVAudioPlayer> MediaPlayers::find(std::int64_t handle) {
    MutexLock lock(mediaLock);
    auto found = mediaPlayers.find(handle);
    // The returned copy keeps the player alive even if close erases it once the lock is released.
    return found == mediaPlayers.end() ? nullptr : found->second;
}

double MediaPlayers::duration(std::int64_t handle) {
    auto player = find(handle);
    return player != nullptr ? player->duration() : 0;
}

double MediaPlayers::position(std::int64_t handle) {
    auto player = find(handle);
    return player != nullptr ? player->currentTime() : 0;
}

std::int32_t MediaPlayers::playing(std::int64_t handle) {
    auto player = find(handle);
    return player != nullptr && player->isPlaying() ? 1 : 0;
}

void MediaPlayers::play(std::int64_t handle) {
    if (auto player = find(handle)) player->play();
}

void MediaPlayers::pause(std::int64_t handle) {
    if (auto player = find(handle)) player->pause();
}

void MediaPlayers::seek(std::int64_t handle, double seconds) {
    auto player = find(handle);
    if (player == nullptr) return;
    // The player bounds the position: by the length once it is exact, and until then by what the
    // scan will find (the duration is only an estimate before it ends).
    player->setCurrentTime(seconds);
}

void MediaPlayers::close(std::int64_t handle) {
    std::shared_ptr<avfaudio::AVAudioPlayer> removed;
    {
        MutexLock lock(mediaLock);
        auto found = mediaPlayers.find(handle);
        if (found == mediaPlayers.end()) return;
        // Moving the player out lets stop() run after the lock is released, so stopping never
        // blocks other calls.
        removed = std::move(found->second);
        mediaPlayers.erase(found);
    }
    removed->stop();
}

MediaPlayers& processMedia() {
    // Never deleted, so no destructor runs at exit, and calls made during shutdown still find the
    // table.
    static MediaPlayers* instance = new MediaPlayers;
    return *instance;
}

std::int64_t nbMediaOpen(const char* path) {
    return processMedia().open(path);
}
double nbMediaDuration(std::int64_t handle) {
    return processMedia().duration(handle);
}
double nbMediaPosition(std::int64_t handle) {
    return processMedia().position(handle);
}
std::int32_t nbMediaPlaying(std::int64_t handle) {
    return processMedia().playing(handle);
}
void nbMediaPlay(std::int64_t handle) {
    processMedia().play(handle);
}
void nbMediaPause(std::int64_t handle) {
    processMedia().pause(handle);
}
void nbMediaSeek(std::int64_t handle, double seconds) {
    processMedia().seek(handle, seconds);
}
void nbMediaClose(std::int64_t handle) {
    processMedia().close(handle);
}

}  // namespace tessel::media
