#include "platform/avfaudio/audio_player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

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
    const std::shared_ptr<RealClock> realClock = std::make_shared<RealClock>();
    const std::shared_ptr<TestClock> testClock = std::make_shared<TestClock>();
};

World& world() {
    static World* instance = new World;
    return *instance;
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

void resetPlayers() {
    setPlayerOutput(PlayerOutput::soundServer);
    setSoundServerAddress(std::nullopt);
}

}  // namespace control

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
    const double duration = double(decoder->frames()) / rate;
    PlayerSetting setting = currentPlayerSetting();
    return std::shared_ptr<AVAudioPlayer>(
        new AVAudioPlayer(std::move(source), rate, duration, std::move(setting)));
}

AVAudioPlayer::AVAudioPlayer(std::shared_ptr<SoundSource> source, double rate, double duration,
                             PlayerSetting setting)
    : source_(std::move(source)),
      rate_(rate),
      duration_(duration),
      clock_(std::move(setting.clock)),
      toServer_(setting.toServer),
      address_(std::move(setting.address)) {}

AVAudioPlayer::~AVAudioPlayer() = default;

void AVAudioPlayer::settle() const {
    if (!playing_) return;
    if (clock_->now() - startClock_ < duration_ - position_) return;
    // The end: playback stops by itself and the player rewinds, as the platform's does.
    playing_ = false;
    position_ = 0;
    sound_.reset();
}

double AVAudioPlayer::positionNow() const {
    if (!playing_) return position_;
    return std::clamp(position_ + (clock_->now() - startClock_), 0.0, duration_);
}

void AVAudioPlayer::startSound() {
    sound_.reset();
    if (!toServer_ || position_ >= duration_) return;  // at the end there is nothing to hear
    const double frame = std::floor(position_ * rate_);
    sound_ = SoundServer::shared().play(source_, std::int64_t(frame), address_);
}

bool AVAudioPlayer::prepareToPlay() {
    if (toServer_) SoundServer::shared().connectSoon(address_);
    return true;
}

bool AVAudioPlayer::play() {
    tessel::MutexLock lock(mutex_);
    settle();
    if (playing_) return true;
    playing_ = true;
    startClock_ = clock_->now();
    startSound();
    settle();  // a play from the end ends at once
    return true;
}

void AVAudioPlayer::pause() {
    tessel::MutexLock lock(mutex_);
    settle();
    position_ = positionNow();
    playing_ = false;
    sound_.reset();
}

void AVAudioPlayer::stop() {
    tessel::MutexLock lock(mutex_);
    settle();
    position_ = positionNow();
    playing_ = false;
    sound_.reset();
}

bool AVAudioPlayer::isPlaying() const {
    tessel::MutexLock lock(mutex_);
    settle();
    return playing_;
}

double AVAudioPlayer::currentTime() const {
    tessel::MutexLock lock(mutex_);
    settle();
    return positionNow();
}

void AVAudioPlayer::setCurrentTime(double seconds) {
    const double target = seconds >= 0 ? std::min(seconds, duration_) : 0.0;  // NaN fails >= 0
    tessel::MutexLock lock(mutex_);
    settle();
    position_ = target;
    if (!playing_) return;
    startClock_ = clock_->now();
    startSound();
    settle();
}

}  // namespace avfaudio
