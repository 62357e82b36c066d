#pragma once
// AVFAudio's audio-file player as the media area uses it: a file opened and decoded, played,
// paused, stopped and repositioned, its position moving with playback, playback stopping by
// itself at the end of the file.
//
// Files are decoded with libsndfile: WAV, AIFF, FLAC, Ogg Vorbis, Opus and MP3 (not AAC or
// Apple Lossless, which the platform also plays). Only a regular file is opened, and it is read
// no further than its size when it was opened, so a folder, a device, a pipe or a file that
// keeps growing never makes an open or a play hang.
//
// Where the sound goes: to the machine's sound server through libpulse when one is reachable,
// otherwise nowhere. Either way a player's position follows one real-time clock, so position,
// playing and the end behave the same with or without sound. Opening a decoder, seeking it and
// decoding happen on tasks of their own, never on the caller's thread or under the player's
// lock, so every call returns at once whatever the file's length and format. When a connection
// to the server is ready at play, the clock starts when the sound does (once the decoder has
// found the position); otherwise it starts at once, in silence, and the sound joins it, at the
// position it has reached, as soon as a connection is ready; a server that goes away mid-play
// only silences the sound until a connection is ready again. A server that answers but refuses
// the sound (too many streams on its sink) stops playback, as the platform's player stops when
// it cannot output. A player has at most one stream on the server, the one of its current
// playback; pause, seek, a new play, a reconnection and the player's end end the one before.
// Connecting happens in the background and never holds up a call. Tests replace the clock with
// one they step and the server with silence (control.h).
//
// The length of an MP3 is known exactly only once the file has been read through (its frame
// headers, not its sound), which a background task does after the player is made (some tens of
// milliseconds an hour of audio). Until then duration() is libmpg123's estimate, exact where the
// file has a length header and otherwise taken from its size, and playback does not end by the
// clock: it ends at the exact length once the scan, or the decoder of the sound reaching the end
// of the stream, has found it; the position reads as no more than the estimate meanwhile. Every
// other format names its exact length in its header.
//
// Thread safety: every operation may be called from any thread, concurrently; a player's
// operations are serialised by its own lock, which is never held while waiting for the server,
// a decoder or another task.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "platform/foundation/tasks.h"

namespace avfaudio {

class PlayerClock;
struct PlayerSetting;
class SoundSource;
class ServerStream;
struct FileLength;

class AVAudioPlayer : public std::enable_shared_from_this<AVAudioPlayer> {
public:
    // A player of the file at the path, positioned at 0 and not playing; null, with a short
    // description in *error (when error is not null), when the path names no regular file that
    // can be read, or when its contents are no audio file of a format the player decodes. A
    // file of known length and no frames opens, with a duration of 0.
    static std::shared_ptr<AVAudioPlayer> playerWithContentsOfFile(const std::string& path,
                                                                   std::string* error);

    // Stops any sound under way.
    ~AVAudioPlayer();
    AVAudioPlayer(const AVAudioPlayer&) = delete;
    AVAudioPlayer& operator=(const AVAudioPlayer&) = delete;

    // The file's length in seconds: its frame count over its sample rate (for an MP3 without a
    // length header, an estimate until its scan has ended).
    double duration() const;
    // Readies the output (starts connecting to the sound server in the background). True.
    bool prepareToPlay();
    // Starts or resumes playback from the current position; true. Playing already: nothing.
    // Starting at the end (position equal to the exact duration) ends at once.
    bool play() EXCLUDES(mutex_);
    // Stops playback and keeps the position.
    void pause() EXCLUDES(mutex_);
    // Stops playback and keeps the position (the platform's also releases what prepareToPlay
    // readied, which here is nothing the player holds).
    void stop() EXCLUDES(mutex_);
    // True from play until pause, stop or the end of the file, or until the sound server refuses
    // the sound (a server that is absent or goes away does not stop playback).
    bool isPlaying() const EXCLUDES(mutex_);
    // The position in seconds, from 0 to the duration; it moves while playing (from when the
    // sound starts). When playback reaches the end by itself, the position goes back to 0.
    double currentTime() const EXCLUDES(mutex_);
    // Moves the position, playing or not; a time below 0 or not a number is 0 and one beyond
    // the duration is the duration, once the length is exact: before an MP3's scan has found it,
    // the position asked for is kept (an infinity stands for the end) until the scan ends, and
    // meanwhile reads as no more than the estimate.
    void setCurrentTime(double seconds) EXCLUDES(mutex_);

private:
    AVAudioPlayer(std::shared_ptr<SoundSource> source, double rate,
                  std::shared_ptr<FileLength> length, PlayerSetting setting);
    // Brings the state up to the clock: ends playback that has reached the end. Sound that ends
    // goes to *dropped, for the caller to destroy once the lock is released.
    void settle(std::unique_ptr<ServerStream>* dropped) const REQUIRES(mutex_);
    // The position the player keeps: bounded by the length only once it is exact.
    double positionKept() const REQUIRES(mutex_);
    // The position as it reads: no more than the duration, an estimate or not.
    double positionNow() const REQUIRES(mutex_);
    void runClock() REQUIRES(mutex_);
    // Starts playback from position_: the clock, and the sound where a server takes it.
    void startPlayback() REQUIRES(mutex_);
    // Ends the current playback's sound and the tasks working for it.
    void endPlayback(std::unique_ptr<ServerStream>* dropped) const REQUIRES(mutex_);
    // True while the playback `generation` goes on without sound (none yet, or the server
    // dropped it).
    bool wantsSound(std::uint64_t generation) const REQUIRES(mutex_);
    // Gives the playback `generation` its sound from the server (on a task): a decoder opened
    // and moved to the position, streamed from there; starts the clock if it waits for it.
    void joinServer(std::uint64_t generation) EXCLUDES(mutex_);

    const std::shared_ptr<SoundSource> source_;
    const double rate_;
    const std::shared_ptr<FileLength> length_;
    const std::shared_ptr<PlayerClock> clock_;
    const bool toServer_;
    const std::optional<std::string> address_;
    foundation::DetachedTask scanning_;  // set once, before the player is handed out

    mutable tessel::Mutex mutex_;
    mutable bool playing_ GUARDED_BY(mutex_) = false;
    // False while a playback waits for its sound to start.
    mutable bool clockRunning_ GUARDED_BY(mutex_) = false;
    // Position when the clock is not running; the position at startClock_ when it is.
    mutable double position_ GUARDED_BY(mutex_) = 0;
    double startClock_ GUARDED_BY(mutex_) = 0;
    // Counts playbacks started and ended; a task working for an older one does nothing.
    mutable std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
    // The task preparing the sound the clock waits for.
    mutable foundation::DetachedTask preparing_ GUARDED_BY(mutex_);
    // The sound of the current playback, when the server took it, and the position it started
    // from.
    mutable std::unique_ptr<ServerStream> sound_ GUARDED_BY(mutex_);
    double soundFrom_ GUARDED_BY(mutex_) = 0;
};

}  // namespace avfaudio
