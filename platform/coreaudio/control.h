#pragma once
// Test control of the simulated Core Audio world. Deliverables never include this header.
//
// The world starts empty: no devices, no processes, no default devices (id 0). Every function is
// thread-safe; changes are seen by the next read.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/audio_hardware.h"
#include "platform/coreaudio/coreaudio.h"

namespace coreaudio::control {

struct Device {
    std::optional<std::string> uid;   // none: the UID property cannot be read
    std::optional<std::string> name;  // none: the name property cannot be read
    // Channel counts of the input stream buffers; empty means the input stream configuration
    // has size 0 (an output-only device).
    std::vector<std::uint32_t> inputChannels;
};

struct Process {
    std::optional<std::string> bundleID;  // none: the platform answers with no text
    std::optional<std::int32_t> pid;      // none: the pid property cannot be read
    bool runningOutput = false;
    bool runningInput = false;
};

// Adds an object at the end of the system's device (or process) list and returns its id.
// Ids are issued from 2 upwards, in order, and never reused until reset().
AudioObjectID addDevice(const Device& device);
AudioObjectID addProcess(const Process& process);

// Sets the system's default input device (0 for none).
void setDefaultInputDevice(AudioObjectID device);
// Sets the system's default output device for system sounds (0 for none).
void setDefaultSystemOutputDevice(AudioObjectID device);

// Which reads of a property a scripted failure hits.
enum class Read : std::uint8_t { size = 1, data = 2, both = 3 };

// From now on, reads of the property `selector` of `object` (in any scope) fail with `status`.
void failProperty(AudioObjectID object, AudioObjectPropertySelector selector, OSStatus status,
                  Read which = Read::both);

// ---- The simulated hardware behind taps and aggregate devices ---------------------------------

// A 32-bit float linear PCM format (packed; interleaved or not).
AudioStreamBasicDescription floatFormat(double rate, std::uint32_t channels, bool interleaved);

// The format of the taps created from now on; at first floatFormat(48000, 2, true).
void setTapFormat(const AudioStreamBasicDescription& format);

// What a process plays: the sample of a channel at a frame (counted from the device's start).
using Signal = std::function<float(std::uint64_t frame, double rate, std::uint32_t channel)>;
// Gives the process a signal to play (an empty one silences it). Thread-safe: the signal is
// called under the world's lock and must not call the stand-in.
void setProcessSignal(AudioObjectID process, Signal signal);

// The steps of building a system tap that a test can make fail.
enum class Step : std::uint8_t {
    createProcessTap,
    readTapFormat,
    createAggregateDevice,
    createIOProc,
    startDevice,
};
// From now on the step fails with `status` (0: succeeds again); nothing is created by it.
void failStep(Step step, OSStatus status);

// Runs IO cycles of `frames` frames on the aggregate device (0: on every aggregate device). In
// each cycle every running proc's block is called once, on its queue, and the call waits for
// it. The input is what the device's taps capture, in the tap's format: each tapped process's
// signal, summed per channel (processes without a signal are silent); one interleaved buffer,
// or one buffer per channel. The input time's host time advances by the span of the frames
// delivered since the device started. Returns the number of block calls made.
std::size_t runIOCycles(std::uint32_t cycles, std::uint32_t frames,
                        AudioObjectID device = kAudioObjectUnknown);

// A buffer list that owns its buffers: one entry per buffer with its channel count and its
// samples (none: the buffer has no data). The byte size of a buffer is 4 × its sample count.
class OwnedBufferList {
public:
    struct Buffer {
        std::uint32_t channels;
        std::optional<std::vector<float>> samples;
    };
    explicit OwnedBufferList(std::vector<Buffer> buffers);
    OwnedBufferList(const OwnedBufferList&) = delete;
    OwnedBufferList& operator=(const OwnedBufferList&) = delete;
    const AudioBufferList& list() const {
        return *reinterpret_cast<const AudioBufferList*>(storage_.data());
    }

private:
    std::vector<Buffer> buffers_;
    std::vector<AudioBuffer> storage_;  // the list's header and buffers, aligned for both
};

// Calls every running proc of the aggregate device (0: of every aggregate device) once with
// exactly this input and input time. Returns the number of block calls made.
std::size_t deliver(const AudioBufferList& input, const AudioTimeStamp& inputTime,
                    AudioObjectID device = kAudioObjectUnknown);

// What exists now: live taps with their descriptions, live aggregate devices with theirs.
struct TapInfo {
    AudioObjectID id;
    CATapDescription description;
};
std::vector<TapInfo> taps();
struct AggregateInfo {
    AudioObjectID id;
    CFDictionary description;
    std::size_t ioProcs;
    std::size_t runningProcs;
    std::vector<std::string> procQueues;  // the label of each proc's queue ("" for none)
};
std::vector<AggregateInfo> aggregateDevices();

// The names of the tap, aggregate-device and IO-proc functions called since the last reset, in
// order, successful or not (for example "AudioDeviceStop"): the last 256 of them.
std::vector<std::string> callLog();

// Back to the empty world (the host clock's time base included).
void reset();

// The host clock's time base: nanoseconds = ticks × numer / denom (125/3 at first: 24 MHz).
// Returns false, changing nothing, when either is 0.
bool setHostTimeBase(std::uint32_t numer, std::uint32_t denom);
void resetHostTimeBase();

}  // namespace coreaudio::control
