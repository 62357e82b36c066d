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
// playing and the end behave the same with or without sound; a server that is not there, still
// connecting, or that goes away mid-play only silences the sound. Connecting happens in the
// background and never holds up a call. Tests replace the clock with one they step and the
// server with silence (control.h).
//
// Thread safety: every operation may be called from any thread, concurrently; a player's
// operations are serialised by its own lock, which is never held while waiting for the server.

#include <memory>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace avfaudio {

class PlayerClock;
struct PlayerSetting;
class SoundSource;
class ServerStream;

class AVAudioPlayer {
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

    // The file's length in seconds: its frame count over its sample rate.
    double duration() const { return duration_; }
    // Readies the output (starts connecting to the sound server in the background). True.
    bool prepareToPlay() EXCLUDES(mutex_);
    // Starts or resumes playback from the current position; true. Playing already: nothing.
    // Starting at the end (position equal to the duration) ends at once.
    bool play() EXCLUDES(mutex_);
    // Stops playback and keeps the position.
    void pause() EXCLUDES(mutex_);
    // Stops playback and keeps the position (the platform's also releases what prepareToPlay
    // readied, which here is nothing the player holds).
    void stop() EXCLUDES(mutex_);
    // True from play until pause, stop or the end of the file.
    bool isPlaying() const EXCLUDES(mutex_);
    // The position in seconds, from 0 to the duration; it moves while playing. When playback
    // reaches the end by itself, the position goes back to 0.
    double currentTime() const EXCLUDES(mutex_);
    // Moves the position, playing or not; a time below 0 or not a number is 0 and one beyond
    // the duration is the duration.
    void setCurrentTime(double seconds) EXCLUDES(mutex_);

private:
    AVAudioPlayer(std::shared_ptr<SoundSource> source, double rate, double duration,
                  PlayerSetting setting);
    // Brings the state up to the clock: ends playback that has reached the end.
    void settle() const REQUIRES(mutex_);
    double positionNow() const REQUIRES(mutex_);
    // Starts sound from the position when playback goes to the server.
    void startSound() REQUIRES(mutex_);

    const std::shared_ptr<SoundSource> source_;
    const double rate_;
    const double duration_;
    const std::shared_ptr<PlayerClock> clock_;
    const bool toServer_;
    const std::optional<std::string> address_;

    mutable tessel::Mutex mutex_;
    mutable bool playing_ GUARDED_BY(mutex_) = false;
    // Position when not playing; the position at startClock_ when playing.
    mutable double position_ GUARDED_BY(mutex_) = 0;
    double startClock_ GUARDED_BY(mutex_) = 0;
    // The sound of the current playback, when the server took it.
    mutable std::unique_ptr<ServerStream> sound_ GUARDED_BY(mutex_);
};

}  // namespace avfaudio
