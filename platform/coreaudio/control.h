#pragma once
// Test control of the simulated Core Audio world. Deliverables never include this header.
//
// The world starts empty: no devices, no processes, no default devices (id 0). Every function is
// thread-safe; changes are seen by the next read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// Which reads of a property a scripted failure hits.
enum class Read : std::uint8_t { size = 1, data = 2, both = 3 };

// From now on, reads of the property `selector` of `object` (in any scope) fail with `status`.
void failProperty(AudioObjectID object, AudioObjectPropertySelector selector, OSStatus status,
                  Read which = Read::both);

// Back to the empty world (the host clock's time base included).
void reset();

// The host clock's time base: nanoseconds = ticks × numer / denom (125/3 at first: 24 MHz).
// Returns false, changing nothing, when either is 0.
bool setHostTimeBase(std::uint32_t numer, std::uint32_t denom);
void resetHostTimeBase();

}  // namespace coreaudio::control
