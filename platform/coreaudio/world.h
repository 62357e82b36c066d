#pragma once
// The simulated audio world behind the stand-in: one process-wide state under one lock.
// Internal to platform/coreaudio.

#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/coreaudio/audio_hardware.h"
#include "platform/coreaudio/control.h"

namespace coreaudio::detail {

using Bytes = std::vector<unsigned char>;
using Text = std::optional<std::string>;
using Value = std::variant<Bytes, Text>;
using Key = std::pair<AudioObjectPropertySelector, AudioObjectPropertyScope>;

struct Failure {
    OSStatus status;
    control::Read which;
};

struct Tap {
    CATapDescription description;
    AudioStreamBasicDescription format;
};

struct IOProc {
    foundation::DispatchQueue* queue;
    AudioDeviceIOBlock block;
    bool running = false;
    int inFlight = 0;  // IO cycles calling the block right now
};

struct Aggregate {
    CFDictionary description;
    std::map<AudioDeviceIOProcID, std::shared_ptr<IOProc>> procs;
    double sampleTime = 0;            // frames delivered so far
    std::uint64_t startHostTime = 0;  // host ticks when the first proc started
};

struct World {
    std::mutex lock;
    std::condition_variable cycleDone;  // an IO cycle's block call has finished
    std::map<AudioObjectID, std::map<Key, Value>> objects;
    std::map<std::pair<AudioObjectID, AudioObjectPropertySelector>, Failure> failures;
    std::vector<AudioObjectID> devices;
    std::vector<AudioObjectID> processes;
    AudioObjectID defaultInput = kAudioObjectUnknown;
    AudioObjectID defaultSystemOutput = kAudioObjectUnknown;
    AudioObjectID nextID = 2;

    AudioStreamBasicDescription tapFormat;
    std::map<AudioObjectID, Tap> taps;
    std::map<AudioObjectID, Aggregate> aggregates;
    AudioDeviceIOProcID nextProcID = 1;
    std::map<AudioObjectID, control::Signal> signals;
    std::map<control::Step, OSStatus> stepFailures;
    std::vector<std::string> calls;

    World();
    // Back to the empty world; requires the lock.
    void clear();
    // The scripted failure of a step, 0 for none; requires the lock.
    OSStatus failing(control::Step step) const;
};

World& world();

template <typename T>
Bytes bytesOf(const T* values, std::size_t count) {
    Bytes bytes(sizeof(T) * count);
    if (count != 0) std::memcpy(bytes.data(), values, bytes.size());
    return bytes;
}

}  // namespace coreaudio::detail
