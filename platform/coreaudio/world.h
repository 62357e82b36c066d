#pragma once
// The simulated audio world behind the stand-in: one process-wide state under one mutex.
// Internal to platform/coreaudio.

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/mutex.h"
#include "base/recent_records.h"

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

// Queue and block are set once; the rest is guarded by the world's mutex_.
struct IOProc {
    foundation::DispatchQueue* queue;
    AudioDeviceIOBlock block;
    bool running = false;
    int inFlight = 0;  // IO cycles calling the block right now
};

// Reached only through the world's aggregates, so guarded by its mutex_.
struct Aggregate {
    CFDictionary description;
    std::map<AudioDeviceIOProcID, std::shared_ptr<IOProc>> procs;
    double sampleTime = 0;            // frames delivered so far
    std::uint64_t startHostTime = 0;  // host ticks when the first proc started
};

struct World {
    tessel::Mutex mutex_;
    tessel::CondVar cycleDone;  // an IO cycle's block call has finished
    std::map<AudioObjectID, std::map<Key, Value>> objects GUARDED_BY(mutex_);
    std::map<std::pair<AudioObjectID, AudioObjectPropertySelector>, Failure> failures
        GUARDED_BY(mutex_);
    std::vector<AudioObjectID> devices GUARDED_BY(mutex_);
    std::vector<AudioObjectID> processes GUARDED_BY(mutex_);
    AudioObjectID defaultInput GUARDED_BY(mutex_) = kAudioObjectUnknown;
    AudioObjectID defaultSystemOutput GUARDED_BY(mutex_) = kAudioObjectUnknown;
    AudioObjectID nextID GUARDED_BY(mutex_) = 2;

    AudioStreamBasicDescription tapFormat GUARDED_BY(mutex_);
    std::map<AudioObjectID, Tap> taps GUARDED_BY(mutex_);
    std::map<AudioObjectID, Aggregate> aggregates GUARDED_BY(mutex_);
    AudioDeviceIOProcID nextProcID GUARDED_BY(mutex_) = 1;
    std::map<AudioObjectID, control::Signal> signals GUARDED_BY(mutex_);
    std::map<control::Step, OSStatus> stepFailures GUARDED_BY(mutex_);
    tessel::RecentRecords<std::string> calls GUARDED_BY(mutex_);

    World();
    // Back to the empty world.
    void clear() REQUIRES(mutex_);
    // The scripted failure of a step, 0 for none.
    OSStatus failing(control::Step step) const REQUIRES(mutex_);
};

World& world();

template <typename T>
Bytes bytesOf(const T* values, std::size_t count) {
    Bytes bytes(sizeof(T) * count);
    if (count != 0) std::memcpy(bytes.data(), values, bytes.size());
    return bytes;
}

}  // namespace coreaudio::detail
