/*
 * Runs one audio engine at a time on the wanted input, with a tap whose block copies each buffer's
 * first channel into a queue made once in the constructor. open(), stop() and the
 * configuration-change handler all take the microphone's lock and work through openLocked() and
 * stopLocked(). The handler tears the engine down and opens again, keeping the queue, and records
 * a failure in status_.
 */
#include "audio/capture/microphone.h"

#include <vector>

#include "audio/capture/devices.h"
#include "platform/coreaudio/host_time.h"

namespace tessel::capture {

using namespace avfaudio;

namespace {
constexpr AVAudioNodeBus kBus = 0;
constexpr std::uint32_t kTapFrames = 960;

// The wanted device: an empty UID, like none, means the system default input.
std::optional<std::string> wantedDevice(std::optional<std::string> uid) {
    // Turning "" into nullopt lets openLocked skip device selection for both.
    return uid && !uid->empty() ? std::move(uid) : std::nullopt;
}
}  // namespace

void queueFirstChannel(ChunkQueue& queue, double rate, const AVAudioPCMBuffer& buffer,
                       const AVAudioTime& time) {
    float* const* channels = buffer.floatChannelData();
    if (channels == nullptr || buffer.format().channelCount == 0) return;
    const std::uint32_t frames = buffer.frameLength();
    std::vector<float> samples(channels[0], channels[0] + frames);
    // With a 1:1 host time base, 3 frames at 48 kHz and host time 1 s give 1,000,062,500 ns.
    const std::uint64_t stamp =
        time.hostTimeValid
            ? endStamp(coreaudio::AudioConvertHostTimeToNanos(time.hostTime), frames, rate)
            : 0;
    queue.push(std::move(samples), stamp);
}

Microphone::Microphone(std::optional<std::string> uid)
    : deviceUID_(wantedDevice(std::move(uid))), queue_(ChunkQueue::makeForCapture()) {}

Microphone::~Microphone() {
    MutexLock lock(mutex_);
    stopLocked();
}

std::int32_t Microphone::open() {
    MutexLock lock(mutex_);
    closed_ = false;
    return openLocked();
}

std::int32_t Microphone::start(std::optional<std::string> uid) {
    {
        MutexLock lock(mutex_);
        deviceUID_ = wantedDevice(std::move(uid));
    }
    const std::int32_t status = open();
    // stop() also marks a failed start closed, so later configuration notices are ignored.
    if (status != 0) stop();
    return status;
}

void Microphone::stop() {
    MutexLock lock(mutex_);
    // Set before stopping so that a handler waiting for the lock finds the microphone closed and
    // does not reopen.
    closed_ = true;
    stopLocked();
}

std::int32_t Microphone::openLocked() {
    // engine_ takes the fresh engine only once it runs, so every early return drops it and keeps
    // nothing.
    auto fresh = std::make_shared<AVAudioEngine>();
    AVAudioInputNode& input = fresh->inputNode();

    if (deviceUID_) {
        const std::optional<AudioObjectID> device = Devices::device(*deviceUID_);
        const AudioUnit unit = input.audioUnit();
        if (!device || unit == nullptr) return kInputNotFound;
        const AudioObjectID id = *device;
        // Any nonzero status, positive or negative, is returned as the platform gave it.
        if (OSStatus status = AudioUnitSetProperty(unit, kAudioOutputUnitProperty_CurrentDevice,
                                                   kAudioUnitScope_Global, 0, &id, sizeof id)) {
            return status;
        }
    }

    const AVAudioFormat format = input.outputFormatForBus(kBus);
    // Written as !(rate > 0) so that a NaN rate, for which every comparison is false, is refused
    // too.
    if (!(format.sampleRate > 0) || format.channelCount == 0) return kInputFormatUnusable;
    queue_->setRate(format.sampleRate);

    input.installTapOnBus(kBus, kTapFrames, format,
                          [queue = queue_, rate = format.sampleRate](const AVAudioPCMBuffer& buffer,
                                                                     const AVAudioTime& time) {
                              queueFirstChannel(*queue, rate, buffer, time);
                          });
    fresh->prepare();
    if (!fresh->startAndReturnError(nullptr)) {
        input.removeTapOnBus(kBus);
        return kEngineDidNotStart;
    }

    engine_ = fresh;
    observer_ = foundation::NotificationCenter::defaultCenter().addObserver(
        AVAudioEngineConfigurationChangeNotification, fresh.get(), nullptr,
        [weak = weak_from_this()](const foundation::Notification& notification) {
            if (auto self = weak.lock()) self->configurationChanged(notification.object);
        });
    return 0;
}

void Microphone::stopLocked() {
    if (observer_) {
        foundation::NotificationCenter::defaultCenter().removeObserver(*observer_);
        observer_.reset();
    }
    if (engine_) {
        engine_->inputNode().removeTapOnBus(kBus);
        engine_->stop();
        engine_.reset();
    }
}

void Microphone::configurationChanged(const void* poster) {
    MutexLock lock(mutex_);
    // A notice that a close or an earlier reopen has overtaken changes nothing.
    if (closed_ || engine_ == nullptr || poster != engine_.get()) return;
    stopLocked();
    // On failure nothing is left running or observing, so no later change is noticed and status_
    // keeps kReopenFailed.
    if (openLocked() != 0) status_.store(kReopenFailed, std::memory_order_relaxed);
}

}  // namespace tessel::capture
