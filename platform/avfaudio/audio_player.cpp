#include "platform/avfaudio/audio_player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/avfaudio/control.h"
#include "platform/avfaudio/player_world.h"
#include "platform/avfaudio/sound_file.h"
#include "platform/avfaudio/sound_server.h"

namespace avfaudio {

namespace {

class RealClock final : public PlayerClock {
public:
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// Moves only when a test steps it; never goes back, so players made before a reset still see
// time grow.
class TestClock final : public PlayerClock {
public:
    double now() const override { return seconds_.load(); }
    void advance(double seconds) { seconds_.fetch_add(seconds); }

private:
    std::atomic<double> seconds_{0};
};

struct World {
    tessel::Mutex mutex_;
    control::PlayerOutput output GUARDED_BY(mutex_) = control::PlayerOutput::soundServer;
    std::optional<std::string> address GUARDED_BY(mutex_);
    bool scansHeld GUARDED_BY(mutex_) = false;
    tessel::CondVar scansReleased;
    const std::shared_ptr<RealClock> realClock = std::make_shared<RealClock>();
    const std::shared_ptr<TestClock> testClock = std::make_shared<TestClock>();
};

World& world() {
    static World* instance = new World;
    return *instance;
}

// How often a held scan looks whether its player has gone.
constexpr auto kHeldScanPoll = std::chrono::milliseconds(10);

// On a scan's task: waits while a test holds the scans, or until the task is cancelled.
void waitWhileScansHeld() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    while (w.scansHeld && !foundation::isCancelled()) {
        w.scansReleased.waitUntil(w.mutex_, std::chrono::steady_clock::now() + kHeldScanPoll);
    }
}

}  // namespace

PlayerSetting currentPlayerSetting() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    if (w.output == control::PlayerOutput::testClock) return {w.testClock, false, std::nullopt};
    return {w.realClock, true, w.address};
}

namespace control {

void setPlayerOutput(PlayerOutput output) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.output = output;
}

void setSoundServerAddress(std::optional<std::string> address) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.address = std::move(address);
}

void advancePlayerClock(double seconds) {
    if (seconds > 0) world().testClock->advance(seconds);
}

void holdLengthScans(bool hold) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.scansHeld = hold;
    if (!hold) w.scansReleased.signalAll();
}

void resetPlayers() {
    setPlayerOutput(PlayerOutput::soundServer);
    setSoundServerAddress(std::nullopt);
    holdLengthScans(false);
}

}  // namespace control

// The file's length, which a scan or the end of the decoded stream may make exact after the
// player was made. Shared with the tasks and the sound that learn it, so that they never hold
// (and so never destroy) the player.
struct FileLength {
    FileLength(double seconds, bool exact) : seconds_(seconds), exact_(exact) {}

    struct Now {
        double seconds;
        bool exact;
    };
    Now now() EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        return {seconds_, exact_};
    }
    std::shared_ptr<const StreamScan> scan() EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        return scan_;
    }
    // What the scan learnt, which is final; null: the scan failed, and the estimate stands.
    void scanned(std::shared_ptr<const StreamScan> scan, double rate) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        if (scan != nullptr) seconds_ = double(scan->frames) / rate;
        scan_ = std::move(scan);
        exact_ = true;
    }
    // A decoder of the sound reached the end of the stream, after `frames` frames.
    void reachedEnd(std::int64_t frames, double rate) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        if (exact_) return;
        seconds_ = double(frames) / rate;
        exact_ = true;
    }

private:
    tessel::Mutex mutex_;
    double seconds_ GUARDED_BY(mutex_);
    bool exact_ GUARDED_BY(mutex_);
    std::shared_ptr<const StreamScan> scan_ GUARDED_BY(mutex_);
};

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::playerWithContentsOfFile(const std::string& path,
                                                                       std::string* error) {
    std::shared_ptr<SoundSource> source = SoundSource::open(path, error);
    if (source == nullptr) return nullptr;
    std::unique_ptr<Decoder> decoder = Decoder::open(source);
    if (decoder == nullptr) {
        if (error != nullptr) *error = "The file is no audio file of a format that plays.";
        return nullptr;
    }
    const double rate = decoder->rate();
    const bool exact = decoder->lengthIsExact();
    auto length = std::make_shared<FileLength>(double(decoder->frames()) / rate, exact);
    PlayerSetting setting = currentPlayerSetting();
    std::shared_ptr<AVAudioPlayer> player(
        new AVAudioPlayer(source, rate, length, std::move(setting)));
    if (!exact) {
        // The decoder opened here reads the file through once; its owner is the task.
        std::shared_ptr<Decoder> scanner(std::move(decoder));
        player->scanning_ = foundation::detach([scanner, length, rate] {
            waitWhileScansHeld();
            std::shared_ptr<const StreamScan> scan = scanner->scan();
            if (!foundation::isCancelled()) length->scanned(std::move(scan), rate);
        });
    }
    return player;
}

AVAudioPlayer::AVAudioPlayer(std::shared_ptr<SoundSource> source, double rate,
                             std::shared_ptr<FileLength> length, PlayerSetting setting)
    : source_(std::move(source)),
      rate_(rate),
      length_(std::move(length)),
      clock_(std::move(setting.clock)),
      toServer_(setting.toServer),
      address_(std::move(setting.address)) {}

AVAudioPlayer::~AVAudioPlayer() {
    scanning_.cancel();
    std::unique_ptr<ServerStream> dropped;
    tessel::MutexLock lock(mutex_);
    endPlayback(&dropped);
}

namespace {

// What bounds a position the player keeps: only an exact length; an estimate may be short of a
// position asked for, which stands until the length is known (kept finite: an infinity stands
// for the end). What the position reads is bounded by the duration, estimate or not.
double boundOf(const FileLength::Now& length) {
    return length.exact ? length.seconds : std::numeric_limits<double>::max();
}

// The frame at a position; positions past any file's frames all stand for one such frame, so
// that no position, however large, overflows the conversion.
std::int64_t frameAt(double seconds, double rate) {
    constexpr double kBeyondAnyFile = 0x1p62;
    return std::int64_t(std::floor(std::min(seconds * rate, kBeyondAnyFile)));
}

}  // namespace

double AVAudioPlayer::duration() const {
    return length_->now().seconds;
}

void AVAudioPlayer::settle(std::unique_ptr<ServerStream>* dropped) const {
    if (playing_ && sound_ != nullptr && sound_->refused()) {
        // The server will not take the sound: as the platform's player that cannot output, it
        // does not play, and stays where the sound was to start.
        playing_ = false;
        clockRunning_ = false;
        position_ = soundFrom_;
        endPlayback(dropped);
        return;
    }
    if (!playing_ || !clockRunning_) return;
    const FileLength::Now length = length_->now();
    // Only an exact length ends playback by the clock; an estimate may be short. The end is
    // compared as a time on the clock: the played span, a difference of two large times, can
    // fall short of the length in floating point.
    if (!length.exact || clock_->now() < startClock_ + (length.seconds - position_)) return;
    // The end: playback stops by itself and the player rewinds, as the platform's does.
    playing_ = false;
    clockRunning_ = false;
    position_ = 0;
    endPlayback(dropped);
}

double AVAudioPlayer::positionKept() const {
    const double end = boundOf(length_->now());
    if (!playing_ || !clockRunning_) return std::clamp(position_, 0.0, end);
    return std::clamp(position_ + (clock_->now() - startClock_), 0.0, end);
}

double AVAudioPlayer::positionNow() const {
    return std::min(positionKept(), length_->now().seconds);
}

void AVAudioPlayer::runClock() {
    clockRunning_ = true;
    startClock_ = clock_->now();
}

void AVAudioPlayer::startPlayback() {
    ++generation_;
    playing_ = true;
    const FileLength::Now length = length_->now();
    // At the end there is nothing to hear.
    if (!toServer_ || (length.exact && position_ >= length.seconds)) {
        runClock();
        return;
    }
    const std::weak_ptr<AVAudioPlayer> self = weak_from_this();
    const std::uint64_t generation = generation_;
    auto join = [self, generation] {
        if (auto player = self.lock()) player->joinServer(generation);
    };
    // Watched for the whole playback: a connection that comes up later, or again, brings the
    // sound.
    if (SoundServer::shared().watch(this, address_, join)) {
        try {
            preparing_ = foundation::detach(join);
            clockRunning_ = false;  // it starts with the sound
        } catch (const std::system_error&) {
            runClock();  // silent, until a connection that comes up again brings the sound
        }
    } else {
        runClock();
        SoundServer::shared().connectLater(address_);
    }
}

void AVAudioPlayer::endPlayback(std::unique_ptr<ServerStream>* dropped) const {
    ++generation_;
    preparing_.cancel();
    preparing_ = {};
    if (toServer_) SoundServer::shared().unwatch(this);
    *dropped = std::move(sound_);
}

bool AVAudioPlayer::wantsSound(std::uint64_t generation) const {
    return generation == generation_ && playing_ &&
           (sound_ == nullptr || (!sound_->alive() && !sound_->refused()));
}

void AVAudioPlayer::joinServer(std::uint64_t generation) {
    double from;
    bool clockWaits;
    {
        tessel::MutexLock lock(mutex_);
        if (!wantsSound(generation)) return;
        from = positionKept();
        clockWaits = !clockRunning_;
    }
    std::unique_ptr<Decoder> decoder = Decoder::open(source_, length_->scan());
    std::int64_t frame = frameAt(from, rate_);
    bool ready = decoder != nullptr && decoder->seek(frame);
    if (ready && !clockWaits) {
        // The clock ran on while the decoder found the position: catch up with it (a short
        // seek from there).
        {
            tessel::MutexLock lock(mutex_);
            if (!wantsSound(generation)) return;
            from = positionKept();
        }
        frame = frameAt(from, rate_);
        ready = decoder->seek(frame);
    }
    std::unique_ptr<ServerStream> sound;
    if (ready) {
        sound = SoundServer::shared().play(std::move(decoder), frame, address_,
                                           [length = length_, rate = rate_](std::int64_t frames) {
                                               length->reachedEnd(frames, rate);
                                           });
    }
    std::unique_ptr<ServerStream> dropped;  // destroyed after the lock is released
    tessel::MutexLock lock(mutex_);
    if (!wantsSound(generation)) {
        dropped = std::move(sound);
        return;
    }
    // The sound starts now, or, when it could not start, silence does.
    if (!clockRunning_) runClock();
    dropped = std::move(sound_);
    sound_ = std::move(sound);
    soundFrom_ = from;
}

bool AVAudioPlayer::prepareToPlay() {
    if (toServer_) SoundServer::shared().connectLater(address_);
    return true;
}

bool AVAudioPlayer::play() {
    std::unique_ptr<ServerStream> dropped;  // destroyed after the lock is released
    tessel::MutexLock lock(mutex_);
    settle(&dropped);
    if (playing_) return true;
    startPlayback();
    settle(&dropped);  // a play from the end ends at once
    return true;
}

void AVAudioPlayer::pause() {
    std::unique_ptr<ServerStream> dropped;
    tessel::MutexLock lock(mutex_);
    settle(&dropped);
    position_ = positionKept();
    playing_ = false;
    clockRunning_ = false;
    endPlayback(&dropped);
}

void AVAudioPlayer::stop() {
    pause();
}

bool AVAudioPlayer::isPlaying() const {
    std::unique_ptr<ServerStream> dropped;
    tessel::MutexLock lock(mutex_);
    settle(&dropped);
    return playing_;
}

double AVAudioPlayer::currentTime() const {
    std::unique_ptr<ServerStream> dropped;
    tessel::MutexLock lock(mutex_);
    settle(&dropped);
    return positionNow();
}

void AVAudioPlayer::setCurrentTime(double seconds) {
    // A player resumes by opening a file and seeking to a saved position, before an MP3's scan
    // has found its length.
    const double target = seconds >= 0 ? std::min(seconds, boundOf(length_->now())) : 0.0;
    std::unique_ptr<ServerStream> dropped;
    tessel::MutexLock lock(mutex_);
    settle(&dropped);
    position_ = target;
    if (!playing_) return;
    endPlayback(&dropped);
    startPlayback();
    settle(&dropped);
}

}  // namespace avfaudio
