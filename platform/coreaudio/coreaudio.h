#pragma once
// Core Audio's object model, as far as the audio library uses it.
//
// The machine's audio world is a set of objects named by 32-bit ids: the system object (id 1),
// devices and audio processes. Each object has properties, addressed by a selector, a scope and
// an element, read either as plain bytes (ids, counts, flags, buffer lists) or as text (names,
// UIDs, bundle identifiers). Reads report a status: 0 on success, a Core Audio error code
// otherwise, and never throw.
//
// Thread safety: every function may be called from any thread at any time; each read sees one
// consistent state of the world.
//
// On this machine the world is simulated; tests script it through control.h.

#include <cstdint>
#include <optional>
#include <string>

namespace coreaudio {

using AudioObjectID = std::uint32_t;
using OSStatus = std::int32_t;
using AudioObjectPropertySelector = std::uint32_t;
using AudioObjectPropertyScope = std::uint32_t;
using AudioObjectPropertyElement = std::uint32_t;

constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16 |
           std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
}

constexpr AudioObjectID kAudioObjectUnknown = 0;
constexpr AudioObjectID kAudioObjectSystemObject = 1;

constexpr OSStatus kAudioHardwareNoError = 0;
constexpr OSStatus kAudioHardwareUnspecifiedError = OSStatus(fourCC("what"));
constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(fourCC("who?"));
constexpr OSStatus kAudioHardwareBadPropertySizeError = OSStatus(fourCC("!siz"));
constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(fourCC("!obj"));
constexpr OSStatus kAudioHardwareBadDeviceError = OSStatus(fourCC("!dev"));
constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(fourCC("nope"));

constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = fourCC("glob");
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeInput = fourCC("inpt");
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeOutput = fourCC("outp");
constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMain = 0;

// System object: lists of AudioObjectID, and single AudioObjectID values.
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDevices = fourCC("dev#");
constexpr AudioObjectPropertySelector kAudioHardwarePropertyProcessObjectList = fourCC("prs#");
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultInputDevice = fourCC("dIn ");
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultSystemOutputDevice =
    fourCC("sOut");
// Any object: its name (text).
constexpr AudioObjectPropertySelector kAudioObjectPropertyName = fourCC("lnam");
// Devices: the UID (text) and the stream configuration of a scope (an AudioBufferList).
constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceUID = fourCC("uid ");
constexpr AudioObjectPropertySelector kAudioDevicePropertyStreamConfiguration = fourCC("slay");
// Audio processes: bundle identifier (text), pid (int32), running flags (uint32).
constexpr AudioObjectPropertySelector kAudioProcessPropertyBundleID = fourCC("pbid");
constexpr AudioObjectPropertySelector kAudioProcessPropertyPID = fourCC("ppid");
constexpr AudioObjectPropertySelector kAudioProcessPropertyIsRunningInput = fourCC("piri");
constexpr AudioObjectPropertySelector kAudioProcessPropertyIsRunningOutput = fourCC("piro");

struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope = kAudioObjectPropertyScopeGlobal;
    AudioObjectPropertyElement mElement = kAudioObjectPropertyElementMain;
};

// One buffer of a stream configuration: its channel count (the data fields stay empty there).
struct AudioBuffer {
    std::uint32_t mNumberChannels;
    std::uint32_t mDataByteSize;
    void* mData;
};

// A variable-length list: mNumberBuffers entries follow in place of the one declared.
struct AudioBufferList {
    std::uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1];
};

// Stores in *outSize the byte size of the property's data. Fails with
// kAudioHardwareBadObjectError for an unknown object, kAudioHardwareUnknownPropertyError for a
// property the object does not have, or the status a test scripted; *outSize is then untouched.
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID object,
                                        const AudioObjectPropertyAddress& address,
                                        std::uint32_t* outSize);

// Copies the property's data into outData, which holds *ioSize bytes, and stores the byte count
// copied in *ioSize. Fails as AudioObjectGetPropertyDataSize does, and with
// kAudioHardwareBadPropertySizeError when *ioSize is smaller than the data; nothing is written
// on failure.
OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    std::uint32_t* ioSize, void* outData);

// Reads a text-valued property into *out. On success *out holds the text, or none when the
// platform answered with no text; on failure *out is untouched.
OSStatus AudioObjectGetPropertyString(AudioObjectID object,
                                      const AudioObjectPropertyAddress& address,
                                      std::optional<std::string>* out);

}  // namespace coreaudio
