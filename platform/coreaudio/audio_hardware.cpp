/*
 * Simulates the Core Audio hardware calls over one shared World guarded by its mutex. Taps,
 * aggregate devices and IO procs live in the world's maps. Each hardware call logs its name first.
 * The create calls and AudioDeviceStart then return any failure set with failStep before changing
 * the maps. IO cycles are driven from the control functions: runIOCycles mixes each device's input
 * from the per-process signals, and deliver passes a caller's buffers through unchanged. Both go
 * through cycle, which takes the running procs and marks them in flight under the mutex, then
 * calls their blocks with it released; stopProc waits for that count to drop.
 */
#include "platform/coreaudio/audio_hardware.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "base/mutex.h"

#include "platform/coreaudio/host_time.h"
#include "platform/coreaudio/world.h"

namespace coreaudio {

using namespace detail;

namespace {

// Called before any failure check, so refused calls still appear in the log that callLog returns.
void log(World& w, const char* call) REQUIRES(w.mutex_) {
    w.calls.add(call);
}

// Stops a proc: no cycle calls it once this returns. Releases the mutex while a cycle finishes.
void stopProc(World& w, const std::shared_ptr<IOProc>& proc) REQUIRES(w.mutex_) {
    // Clearing running first keeps later cycles from taking the proc. The wait then covers a cycle
    // that took it earlier, whose inFlight count drops only after its block returns. The wait
    // releases the mutex, so callers must not keep pointers into the world's maps across this
    // call.
    proc->running = false;
    while (proc->inFlight != 0) w.cycleDone.wait(w.mutex_);
}

// The aggregate device, or none.
Aggregate* aggregate(World& w, AudioObjectID device) REQUIRES(w.mutex_) {
    auto found = w.aggregates.find(device);
    return found == w.aggregates.end() ? nullptr : &found->second;
}

// The live tap an aggregate device takes its input from (the first listed that exists).
const Tap* inputTap(const World& w, const Aggregate& device) REQUIRES(w.mutex_) {
    // A description with no "taps" array yields no tap. Entries are tried in order. An entry is
    // passed over if it is not a dictionary, has no text uid, or names no live tap's UUID string.
    // A device whose listed taps were all destroyed therefore gets no tap.
    const CFValue* list = device.description.find(kAudioAggregateDeviceTapListKey);
    if (list == nullptr || list->array() == nullptr) return nullptr;
    for (const CFValue& entry : *list->array()) {
        if (entry.dictionary() == nullptr) continue;
        const CFValue* uid = entry.dictionary()->find(kAudioSubTapUIDKey);
        if (uid == nullptr || uid->string() == nullptr) continue;
        for (const auto& [id, tap] : w.taps) {
            if (tap.description.uuid.uuidString() == *uid->string()) return &tap;
        }
    }
    return nullptr;
}

// The processes whose output a tap captures.
std::vector<AudioObjectID> tapped(const World& w, const CATapDescription& description)
    REQUIRES(w.mutex_) {
    // An inclusive tap returns its list as given, even processes the world does not know. An
    // exclusive one returns every known process not listed: known {a, b, c} with {a} listed gives
    // {b, c}.
    if (!description.exclusive) return description.processes;
    std::vector<AudioObjectID> result;
    for (AudioObjectID process : w.processes) {
        if (std::find(description.processes.begin(), description.processes.end(), process) ==
            description.processes.end()) {
            result.push_back(process);
        }
    }
    return result;
}

// One cycle's input: what the device's tap captures, in its format.
std::unique_ptr<control::OwnedBufferList> captureInput(const World& w, const Aggregate& device,
                                                       std::uint32_t frames) REQUIRES(w.mutex_) {
    // Without a tap the cycle still runs, with a list of zero buffers.
    const Tap* tap = inputTap(w, device);
    if (tap == nullptr)
        return std::make_unique<control::OwnedBufferList>(
            std::vector<control::OwnedBufferList::Buffer>{});
    const auto& format = tap->format;
    // A format with zero channels is treated as one channel, so there is always at least one
    // buffer.
    const std::uint32_t channels = std::max<std::uint32_t>(format.mChannelsPerFrame, 1);
    const bool interleaved = (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0;
    std::vector<std::vector<float>> perChannel(channels, std::vector<float>(frames, 0.0f));
    // Frames continue from the device's sample time, which the caller advances only after this. A
    // second 4-frame cycle therefore asks the signals for frames 4 to 7.
    const auto start = std::uint64_t(device.sampleTime);
    for (AudioObjectID process : tapped(w, tap->description)) {
        auto signal = w.signals.find(process);
        // A tapped process with no signal, or an empty one, adds silence.
        if (signal == w.signals.end() || !signal->second) continue;
        for (std::uint32_t c = 0; c < channels; ++c) {
            for (std::uint32_t i = 0; i < frames; ++i) {
                perChannel[c][i] += signal->second(start + i, format.mSampleRate, c);
            }
        }
    }
    std::vector<control::OwnedBufferList::Buffer> buffers;
    // Interleaved output is one buffer of every channel frame by frame: 2 channels of 4 frames
    // give 8 floats, channel 0 then channel 1 of each frame. Otherwise each channel gets its own
    // one-channel buffer of 4 floats.
    if (interleaved) {
        std::vector<float> samples(std::size_t(frames) * channels);
        for (std::uint32_t i = 0; i < frames; ++i) {
            for (std::uint32_t c = 0; c < channels; ++c)
                samples[i * channels + c] = perChannel[c][i];
        }
        buffers.push_back({channels, std::move(samples)});
    } else {
        for (auto& samples : perChannel) buffers.push_back({1, std::move(samples)});
    }
    return std::make_unique<control::OwnedBufferList>(std::move(buffers));
}

// Calls the running procs of one device with the input; the input and its time are made by
// `makeInput`, which is called with the world's mutex held. Returns the number of calls.
template <typename MakeInput>
std::size_t cycle(World& w, AudioObjectID id, MakeInput&& makeInput) EXCLUDES(w.mutex_) {
    // The running procs are collected as shared pointers so their blocks can still be called after
    // the lock is released, even if stop or destroy calls change the device's map meanwhile.
    std::vector<std::shared_ptr<IOProc>> procs;
    AudioTimeStamp inputTime;
    // The input's type is whatever makeInput returns. It only needs a list() reached through ->,
    // which both the owned and the borrowed inputs give.
    std::invoke_result_t<MakeInput&, Aggregate&, AudioTimeStamp*> input;
    {
        tessel::MutexLock lock(w.mutex_);
        Aggregate* device = aggregate(w, id);
        // An unknown device, or one with no running proc, returns before makeInput is called. No
        // input is made, and runIOCycles does not advance that device's sample time.
        if (device == nullptr) return 0;
        for (auto& [procID, proc] : device->procs) {
            if (proc->running) procs.push_back(proc);
        }
        if (procs.empty()) return 0;
        input = makeInput(*device, &inputTime);
        // Raising inFlight under the same lock that read running is what lets stopProc see that a
        // cycle still holds the proc.
        for (auto& proc : procs) ++proc->inFlight;
    }

    // The input time doubles as the call's now and output time; the output list has no buffers.
    AudioTimeStamp now = inputTime;
    AudioBufferList output{0, {}};
    for (auto& proc : procs) {
        auto call = [&] { proc->block(&now, &input->list(), &inputTime, &output, &now); };
        try {
            // With a queue, the cycle thread blocks in sync until the block has run there. Without
            // one, the block runs on the thread driving the cycle.
            if (proc->queue != nullptr) {
                proc->queue->sync(call);
            } else {
                call();
            }
        } catch (...) {
            // The hardware does not care what a block throws.
        }
        // Each proc is released as soon as its own block returns. Procs are called in turn, so
        // stopping a later proc also waits for the calls before it.
        tessel::MutexLock lock(w.mutex_);
        --proc->inFlight;
        w.cycleDone.signalAll();
    }
    // The count includes procs whose block threw.
    return procs.size();
}

// With kAudioObjectUnknown, every aggregate's id is collected under the lock. Any other id is
// returned as given, known or not; cycle then returns 0 for an unknown one.
std::vector<AudioObjectID> devicesFor(World& w, AudioObjectID device) EXCLUDES(w.mutex_) {
    tessel::MutexLock lock(w.mutex_);
    if (device != kAudioObjectUnknown) return {device};
    std::vector<AudioObjectID> ids;
    for (const auto& entry : w.aggregates) ids.push_back(entry.first);
    return ids;
}

}  // namespace

// ---- Tap descriptions -------------------------------------------------------------------------

CATapDescription CATapDescription::stereoMixdownOfProcesses(std::vector<AudioObjectID> processes) {
    // Only the process list is set; the other fields keep what the private default constructor
    // gives them.
    CATapDescription description;
    description.processes = std::move(processes);
    return description;
}

CATapDescription CATapDescription::stereoGlobalTapButExcludeProcesses(
    std::vector<AudioObjectID> processes) {
    CATapDescription description;
    description.processes = std::move(processes);
    // Marks the list as excluded; tapped then takes every known process outside it.
    description.exclusive = true;
    return description;
}

std::size_t CFDictionary::size() const {
    return entries.size();
}

const CFValue* CFDictionary::find(const std::string& key) const {
    for (const auto& [k, v] : entries) {
        if (k == key) return &v;
    }
    return nullptr;
}

// ---- Taps ---------------------------------------------------------------------------------------

OSStatus AudioHardwareCreateProcessTap(const CATapDescription& description,
                                       AudioObjectID* outTapID) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    log(w, "AudioHardwareCreateProcessTap");
    // A failure set for this step is returned before anything is checked or created.
    if (OSStatus status = w.failing(control::Step::createProcessTap)) return status;
    for (const auto& [id, tap] : w.taps) {
        // UUIDs must be unique among live taps, because aggregate devices find their input tap by
        // the UUID's text.
        if (tap.description.uuid == description.uuid) return kAudioHardwareIllegalOperationError;
    }
    const AudioObjectID id = w.nextID++;
    w.taps.emplace(id, Tap{description, w.tapFormat});
    // Publishes the format as one AudioStreamBasicDescription's bytes under the tap's format
    // property, which property reads return.
    w.objects[id][{kAudioTapPropertyFormat, kAudioObjectPropertyScopeGlobal}] =
        bytesOf(&w.tapFormat, 1);
    *outTapID = id;
    return kAudioHardwareNoError;
}

OSStatus AudioHardwareDestroyProcessTap(AudioObjectID tap) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    log(w, "AudioHardwareDestroyProcessTap");
    // Aggregates that list the destroyed tap stay in place and get empty input from then on.
    if (w.taps.erase(tap) == 0) return kAudioHardwareBadObjectError;
    // Drops the tap's stored properties with it.
    w.objects.erase(tap);
    return kAudioHardwareNoError;
}

// ---- Aggregate devices --------------------------------------------------------------------------

OSStatus AudioHardwareCreateAggregateDevice(const CFDictionary& description,
                                            AudioObjectID* outDeviceID) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    log(w, "AudioHardwareCreateAggregateDevice");
    if (OSStatus status = w.failing(control::Step::createAggregateDevice)) return status;
    // Only the uid is checked here. The tap list is resolved again on every cycle, so taps may be
    // created after the device.
    const CFValue* uid = description.find(kAudioAggregateDeviceUIDKey);
    if (uid == nullptr || uid->string() == nullptr) return kAudioHardwareIllegalOperationError;
    const AudioObjectID id = w.nextID++;
    w.aggregates.emplace(id, Aggregate{description, {}, 0, 0});
    // The uid text becomes the device's UID property.
    w.objects[id][{kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal}] =
        Text(*uid->string());
    *outDeviceID = id;
    return kAudioHardwareNoError;
}

OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID device) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    log(w, "AudioHardwareDestroyAggregateDevice");
    Aggregate* found = aggregate(w, device);
    if (found == nullptr) return kAudioHardwareBadObjectError;
    // The proc map is copied because stopProc releases the mutex while waiting, and another thread
    // may change the device's map meanwhile.
    auto procs = found->procs;
    for (auto& [id, proc] : procs) stopProc(w, proc);
    // Erased by id, because `found` may no longer be valid after the waits.
    w.aggregates.erase(device);
    w.objects.erase(device);
    return kAudioHardwareNoError;
}

// ---- IO procs
// -------------------------------------------------------------------------------------

OSStatus AudioDeviceCreateIOProcIDWithBlock(AudioDeviceIOProcID* outIOProcID, AudioObjectID device,
                                            foundation::DispatchQueue* queue,
                                            AudioDeviceIOBlock block) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    log(w, "AudioDeviceCreateIOProcIDWithBlock");
    // Checks run in order: an injected failure, then an unknown device, then an empty block.
    if (OSStatus status = w.failing(control::Step::createIOProc)) return status;
    Aggregate* found = aggregate(w, device);
    if (found == nullptr) return kAudioHardwareBadDeviceError;
    if (!block) return kAudioHardwareIllegalOperationError;
    const AudioDeviceIOProcID id = w.nextProcID++;
    // Held by shared pointer, so a cycle that has already taken the proc keeps it alive.
    found->procs.emplace(id, std::make_shared<IOProc>(IOProc{queue, std::move(block)}));
    *outIOProcID = id;
    return kAudioHardwareNoError;
}

namespace {
// The proc on the device, or the status that says why there is none.
OSStatus findProc(World& w, AudioObjectID device, AudioDeviceIOProcID procID,
                  std::shared_ptr<IOProc>* proc) REQUIRES(w.mutex_) {
    Aggregate* found = aggregate(w, device);
    if (found == nullptr) return kAudioHardwareBadDeviceError;
    auto p = found->procs.find(procID);
    // A known device without the proc gives a different status than an unknown device.
    if (p == found->procs.end()) return kAudioHardwareIllegalOperationError;
    *proc = p->second;
    return kAudioHardwareNoError;
}
}  // namespace

OSStatus AudioDeviceDestroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    log(w, "AudioDeviceDestroyIOProcID");
    std::shared_ptr<IOProc> proc;
    if (OSStatus status = findProc(w, device, procID, &proc)) return status;
    stopProc(w, proc);
    // The device is looked up again because the mutex was released while waiting, and the device
    // may have been destroyed meanwhile.
    if (Aggregate* found = aggregate(w, device)) found->procs.erase(procID);
    return kAudioHardwareNoError;
}

OSStatus AudioDeviceStart(AudioObjectID device, AudioDeviceIOProcID procID) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    log(w, "AudioDeviceStart");
    if (OSStatus status = w.failing(control::Step::startDevice)) return status;
    std::shared_ptr<IOProc> proc;
    if (OSStatus status = findProc(w, device, procID, &proc)) return status;
    // findProc has just succeeded under the same lock, so the device exists.
    Aggregate& found = *aggregate(w, device);
    // Checked before this proc is marked running. Starting the first proc of an idle device
    // restarts its clock at the current host time and sample 0. Starting one beside running procs
    // keeps the clock going.
    const bool idle = std::none_of(found.procs.begin(), found.procs.end(),
                                   [](const auto& entry) { return entry.second->running; });
    if (idle) {
        found.startHostTime = AudioGetCurrentHostTime();
        found.sampleTime = 0;
    }
    proc->running = true;
    return kAudioHardwareNoError;
}

OSStatus AudioDeviceStop(AudioObjectID device, AudioDeviceIOProcID procID) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    log(w, "AudioDeviceStop");
    std::shared_ptr<IOProc> proc;
    if (OSStatus status = findProc(w, device, procID, &proc)) return status;
    // The proc stays registered and can be started again.
    stopProc(w, proc);
    return kAudioHardwareNoError;
}

// ---- Control
// ---------------------------------------------------------------------------------------

namespace control {

AudioStreamBasicDescription floatFormat(double rate, std::uint32_t channels, bool interleaved) {
    // Interleaved frames carry every channel, so 2 channels give 8 bytes per frame and per packet.
    // Non-interleaved buffers carry one 4-byte float per frame.
    const std::uint32_t frameBytes = interleaved ? 4 * channels : 4;
    return {rate,
            kAudioFormatLinearPCM,
            kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked |
                (interleaved ? 0 : kAudioFormatFlagIsNonInterleaved),
            frameBytes,
            1,
            frameBytes,
            channels,
            32,
            0};
}

void setTapFormat(const AudioStreamBasicDescription& format) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.tapFormat = format;
}

void setProcessSignal(AudioObjectID process, Signal signal) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.signals[process] = std::move(signal);
}

void failStep(Step step, OSStatus status) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    // A status of kAudioHardwareNoError clears the step's failure instead of storing it.
    if (status == kAudioHardwareNoError) {
        w.stepFailures.erase(step);
    } else {
        w.stepFailures[step] = status;
    }
}

OwnedBufferList::OwnedBufferList(std::vector<Buffer> buffers)
    : buffers_(std::move(buffers)), storage_(buffers_.size() + 1) {
    // The list is laid over this object's storage, and its buffers point into its sample vectors.
    // It is usable only while this object lives and those vectors are not resized.
    auto* list = reinterpret_cast<AudioBufferList*>(storage_.data());
    list->mNumberBuffers = std::uint32_t(buffers_.size());
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
        auto& samples = buffers_[i].samples;
        // The byte size is the float count times four; a buffer without samples gets size 0 and a
        // null pointer.
        list->mBuffers[i] = AudioBuffer{
            buffers_[i].channels, samples ? std::uint32_t(samples->size() * sizeof(float)) : 0,
            samples ? static_cast<void*>(samples->data()) : nullptr};
    }
}

std::size_t runIOCycles(std::uint32_t cycles, std::uint32_t frames, AudioObjectID device) {
    World& w = world();
    std::size_t calls = 0;
    // Each cycle visits every selected device; a device with no running procs is skipped without
    // advancing its clock.
    for (std::uint32_t n = 0; n < cycles; ++n) {
        for (AudioObjectID id : devicesFor(w, device)) {
            calls += cycle(w, id, [&](Aggregate& d, AudioTimeStamp* time) {
                w.mutex_.assertHeld();  // cycle calls this with the mutex held
                auto input = captureInput(w, d, frames);
                const Tap* tap = inputTap(w, d);
                const double rate = tap != nullptr ? tap->format.mSampleRate : 0;
                // Host time is derived from the sample count, not the wall clock. At 44100 Hz
                // after 441 frames, 441 * 1e9 / 44100 = 10,000,000 ns past the start. With no tap
                // the rate is 0, and every cycle reports the start time.
                const double nanos = rate > 0 ? d.sampleTime * 1e9 / rate : 0;
                time->mSampleTime = d.sampleTime;
                time->mHostTime =
                    d.startHostTime + AudioConvertNanosToHostTime(std::uint64_t(nanos));
                time->mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
                // Advanced after the input is captured and stamped, so this cycle's input starts
                // at the old sample time.
                d.sampleTime += frames;
                return input;
            });
        }
    }
    return calls;
}

std::size_t deliver(const AudioBufferList& input, const AudioTimeStamp& inputTime,
                    AudioObjectID device) {
    World& w = world();
    // Wraps the caller's list so cycle can use it like an owned input. The list is only
    // referenced, which holds because cycle calls the blocks before deliver returns.
    struct Borrowed {
        const AudioBufferList& l;
        const AudioBufferList& list() const { return l; }
    };
    std::size_t calls = 0;
    for (AudioObjectID id : devicesFor(w, device)) {
        calls += cycle(w, id, [&](Aggregate&, AudioTimeStamp* time) {
            *time = inputTime;
            return std::make_unique<Borrowed>(Borrowed{input});
        });
    }
    return calls;
}

std::vector<TapInfo> taps() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    std::vector<TapInfo> result;
    for (const auto& [id, tap] : w.taps) result.push_back({id, tap.description});
    return result;
}

std::vector<AggregateInfo> aggregateDevices() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    std::vector<AggregateInfo> result;
    for (const auto& [id, device] : w.aggregates) {
        std::size_t running = 0;
        std::vector<std::string> queues;
        // One entry per proc; a proc without a queue is listed with an empty label.
        for (const auto& entry : device.procs) {
            running += entry.second->running ? 1 : 0;
            queues.push_back(entry.second->queue != nullptr ? entry.second->queue->label() : "");
        }
        result.push_back({id, device.description, device.procs.size(), running, queues});
    }
    return result;
}

std::vector<std::string> callLog() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    // The entries are the names recorded by log in each hardware call.
    return w.calls.all();
}

}  // namespace control
}  // namespace coreaudio
