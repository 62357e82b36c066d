/*
 * Simulates AVFAudio's engine over scripted hardware. Each AVAudioEngine owns a shared
 * EngineState, and a process-wide World keeps a weak reference to it beside the scripted device
 * formats and failures. AudioUnitSetProperty records a device in the state behind a unit, and
 * outputFormatForBus looks that device up in the World. The control functions take a snapshot of
 * the live engines and then run their tap blocks, post configuration changes or report their
 * state. The World lock and an engine's lock are taken one after the other and never nested.
 */
#include "platform/avfaudio/audio_engine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "base/mutex.h"
#include "platform/avfaudio/control.h"
#include "platform/foundation/notification_center.h"

namespace avfaudio {

// The handle given out as an AudioUnit; it leads back to its engine's state so that
// AudioUnitSetProperty can record the device there.
struct OpaqueAudioUnit {
    EngineState* engine;
};

// Shared by the engine and its input node, so either keeps it alive; the World holds it only
// weakly.
struct EngineState {
    const void* owner;  // the engine, as the posting object of its notifications
    // Held while a tap block runs and for every change of the fields below, so that removing a
    // tap or stopping waits for a block under way.
    tessel::Mutex mutex_;
    // Embedded in the state, so the unit's address stays valid as long as the state lives.
    OpaqueAudioUnit unit{this};
    // Copied from World::unitAvailable when the engine is made; false makes audioUnit() return
    // null.
    bool hasUnit GUARDED_BY(mutex_) = true;
    // Empty until a device is set; outputFormatForBus then uses the World's anyDevice format.
    std::optional<AudioObjectID> currentDevice GUARDED_BY(mutex_);
    struct Tap {
        std::uint32_t bufferSize;
        AVAudioFormat format;
        AVAudioNodeTapBlock block;
    };
    std::optional<Tap> tap GUARDED_BY(mutex_);
    // Set by prepare or a successful start, and only reported through control::engines.
    bool prepared GUARDED_BY(mutex_) = false;
    bool running GUARDED_BY(mutex_) = false;
};

namespace {

struct World {
    tessel::Mutex mutex_;
    std::vector<std::weak_ptr<EngineState>> engines GUARDED_BY(mutex_);
    std::optional<AVAudioFormat> anyDevice GUARDED_BY(mutex_);
    std::map<AudioObjectID, AVAudioFormat> devices GUARDED_BY(mutex_);
    bool unitAvailable GUARDED_BY(mutex_) = true;
    // Nonzero: AudioUnitSetProperty returns this status and leaves the device unchanged.
    OSStatus setDeviceFailure GUARDED_BY(mutex_) = 0;
    bool startFails GUARDED_BY(mutex_) = false;

    // Restores the script to 48 kHz mono with no failures; the engine list is kept, so engines
    // made before a reset stay reachable.
    void clear() REQUIRES(mutex_) {
        anyDevice = AVAudioFormat{48000, 1};
        devices.clear();
        unitAvailable = true;
        setDeviceFailure = 0;
        startFails = false;
    }
    World() {
        tessel::MutexLock guard(mutex_);
        clear();
    }

    // The live engines.
    std::vector<std::shared_ptr<EngineState>> live() REQUIRES(mutex_) {
        std::vector<std::shared_ptr<EngineState>> result;
        for (auto& weak : engines) {
            // An engine already destroyed fails the lock and is skipped; the returned shared_ptr
            // keeps a state alive while the caller uses it.
            if (auto state = weak.lock()) result.push_back(std::move(state));
        }
        return result;
    }
};

World& world() {
    // Never deleted, so no destructor runs for it at exit.
    static World* instance = new World;
    return *instance;
}

}  // namespace

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                              AudioUnitElement element, const void* data, std::uint32_t size) {
    // Checks run in this order: a null unit or data, the property, the scope and element, then the
    // size, so that a size of 2 returns InvalidPropertyValue.
    if (unit == nullptr || data == nullptr) return kAudioUnitErr_InvalidPropertyValue;
    if (property != kAudioOutputUnitProperty_CurrentDevice) return kAudioUnitErr_InvalidProperty;
    if (scope != kAudioUnitScope_Global || element != 0) return kAudioUnitErr_InvalidElement;
    if (size != sizeof(AudioObjectID)) return kAudioUnitErr_InvalidPropertyValue;
    {
        World& w = world();
        tessel::MutexLock guard(w.mutex_);
        // A scripted failure is applied only after the arguments pass, so bad arguments still get
        // their own error.
        if (w.setDeviceFailure != 0) return w.setDeviceFailure;
    }
    AudioObjectID device = 0;
    // Copied byte by byte, as the caller's data need not be aligned.
    std::memcpy(&device, data, sizeof device);
    tessel::MutexLock guard(unit->engine->mutex_);
    unit->engine->currentDevice = device;
    return 0;
}

AudioUnit AVAudioInputNode::audioUnit() const {
    tessel::MutexLock guard(state_->mutex_);
    return state_->hasUnit ? &state_->unit : nullptr;
}

AVAudioFormat AVAudioInputNode::outputFormatForBus(AVAudioNodeBus) const {
    std::optional<AudioObjectID> device;
    {
        tessel::MutexLock guard(state_->mutex_);
        device = state_->currentDevice;
    }
    World& w = world();
    tessel::MutexLock guard(w.mutex_);
    // A device that has no registered format falls back to anyDevice: device 3, never registered,
    // reads 48000 after a reset.
    if (device) {
        if (auto found = w.devices.find(*device); found != w.devices.end()) return found->second;
    }
    return *w.anyDevice;
}

void AVAudioInputNode::installTapOnBus(AVAudioNodeBus, std::uint32_t bufferSize,
                                       const AVAudioFormat& format, AVAudioNodeTapBlock block) {
    tessel::MutexLock guard(state_->mutex_);
    // Replaces any earlier tap; the bus is not looked at.
    state_->tap = EngineState::Tap{bufferSize, format, std::move(block)};
}

void AVAudioInputNode::removeTapOnBus(AVAudioNodeBus) {
    // Declared before the guard, so it is destroyed after the guard unlocks and the block's
    // captures are released outside the lock.
    std::optional<EngineState::Tap> removed;  // its block is released after the lock
    tessel::MutexLock guard(state_->mutex_);
    removed = std::move(state_->tap);
    // Moving from an optional leaves it engaged, so it must be reset as well.
    state_->tap.reset();
}

AVAudioEngine::AVAudioEngine() : state_(std::make_shared<EngineState>()), input_(state_) {
    state_->owner = this;
    World& w = world();
    tessel::MutexLock guard(w.mutex_);
    // A snapshot: setAudioUnitAvailable later does not change engines that already exist.
    state_->hasUnit = w.unitAvailable;
    // Prunes entries of destroyed engines so the list does not grow without bound.
    std::erase_if(w.engines, [](const auto& weak) { return weak.expired(); });
    w.engines.push_back(state_);
}

AVAudioEngine::~AVAudioEngine() {
    // Taking the lock waits for a running tap block; after this, render skips the state because
    // running is false.
    stop();
}

void AVAudioEngine::prepare() {
    tessel::MutexLock guard(state_->mutex_);
    state_->prepared = true;
}

bool AVAudioEngine::startAndReturnError(std::string* error) {
    {
        World& w = world();
        tessel::MutexLock guard(w.mutex_);
        // A scripted failure leaves prepared and running as they were.
        if (w.startFails) {
            if (error != nullptr) *error = "The operation couldn't be completed. (-10875)";
            return false;
        }
    }
    tessel::MutexLock guard(state_->mutex_);
    state_->prepared = true;
    state_->running = true;
    return true;
}

void AVAudioEngine::stop() {
    tessel::MutexLock guard(state_->mutex_);
    state_->running = false;
}

bool AVAudioEngine::isRunning() const {
    tessel::MutexLock guard(state_->mutex_);
    return state_->running;
}

namespace control {

void setInputFormat(AVAudioFormat format, std::optional<AudioObjectID> device) {
    World& w = world();
    tessel::MutexLock guard(w.mutex_);
    if (device) {
        w.devices[*device] = format;
    } else {
        w.anyDevice = format;
    }
}

void setAudioUnitAvailable(bool available) {
    World& w = world();
    tessel::MutexLock guard(w.mutex_);
    w.unitAvailable = available;
}

void failSetCurrentDevice(OSStatus status) {
    World& w = world();
    tessel::MutexLock guard(w.mutex_);
    w.setDeviceFailure = status;
}

void failStart(bool fail) {
    World& w = world();
    tessel::MutexLock guard(w.mutex_);
    w.startFails = fail;
}

namespace {
std::vector<std::shared_ptr<EngineState>> liveEngines() {
    World& w = world();
    tessel::MutexLock guard(w.mutex_);
    return w.live();
}
}  // namespace

std::size_t render(const RenderBuffer& buffer) {
    std::size_t calls = 0;
    // The World lock is held only while taking the snapshot; each engine is then locked on its
    // own.
    for (const auto& state : liveEngines()) {
        // Each tap gets its own copy, as each engine renders its own buffer.
        std::vector<std::vector<float>> channels = buffer.channels;
        std::vector<float*> pointers;
        for (auto& channel : channels) pointers.push_back(channel.data());
        // With float data, the frame count is the first channel's length, so {{1,2},{3,4}} gives
        // 2; otherwise it is buffer.frames.
        const std::uint32_t frames = buffer.floatData && !channels.empty()
                                         ? std::uint32_t(channels[0].size())
                                         : buffer.frames;
        tessel::MutexLock guard(state->mutex_);
        // Engines that are stopped or have no tap are not counted.
        if (!state->running || !state->tap) continue;
        // The sample rate comes from the tap's format and the channel count from the buffer; the
        // tap's own channel count is ignored.
        const AVAudioFormat format{state->tap->format.sampleRate, std::uint32_t(channels.size())};
        const AVAudioPCMBuffer pcm(format, frames, buffer.floatData ? pointers.data() : nullptr);
        // The block runs under the engine's lock, which is what makes stop and removeTapOnBus wait
        // for it.
        state->tap->block(pcm, AVAudioTime{buffer.hostTime, buffer.hostTimeValid});
        ++calls;
    }
    return calls;
}

std::size_t postConfigurationChange() {
    // Owners are collected under the locks and posted after, so observers run with no engine lock
    // held.
    std::vector<const void*> running;
    for (const auto& state : liveEngines()) {
        tessel::MutexLock guard(state->mutex_);
        if (state->running) running.push_back(state->owner);
    }
    for (const void* engine : running) {
        foundation::NotificationCenter::defaultCenter().post(
            {AVAudioEngineConfigurationChangeNotification, engine});
    }
    return running.size();
}

std::vector<EngineInfo> engines() {
    std::vector<EngineInfo> result;
    for (const auto& state : liveEngines()) {
        tessel::MutexLock guard(state->mutex_);
        // The tap fields stay nullopt when no tap is installed.
        EngineInfo info{state->currentDevice, state->hasUnit, state->prepared,
                        state->running,       std::nullopt,   std::nullopt};
        if (state->tap) {
            info.tapBufferSize = state->tap->bufferSize;
            info.tapFormat = state->tap->format;
        }
        result.push_back(info);
    }
    return result;
}

void reset() {
    World& w = world();
    tessel::MutexLock guard(w.mutex_);
    // Only the script is reset; live engines keep their devices, taps and running flags.
    w.clear();
}

}  // namespace control
}  // namespace avfaudio
