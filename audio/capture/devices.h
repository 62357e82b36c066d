#pragma once
// Look-ups on Core Audio objects, the input-device list and the audio-process list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/coreaudio.h"

namespace tessel::capture {

using coreaudio::AudioObjectID;
using coreaudio::AudioObjectPropertySelector;

struct InputDevice {
    std::string uid;
    std::string name;
    bool isDefault = false;
};

struct AudioProcess {
    AudioObjectID object = 0;
    std::string bundleID;   // empty when the platform gives none
    std::int32_t pid = -1;  // -1 when it cannot be read
    bool output = false;    // currently running audio output
    bool input = false;     // currently running audio input
};

// Properties are read in the global scope at the main element unless said otherwise.
namespace Devices {
// The system object's id list under the selector; empty on any failure or an empty size.
std::vector<AudioObjectID> objects(AudioObjectPropertySelector selector);
// A text-valued property; none on failure or when the platform gives no text.
std::optional<std::string> string(AudioObjectID object, AudioObjectPropertySelector selector);
// A 4-byte property; none on failure.
std::optional<std::uint32_t> value(AudioObjectID object, AudioObjectPropertySelector selector);
// A 4-byte property of the system object; 0 on failure.
AudioObjectID defaultDevice(AudioObjectPropertySelector selector);
// The device's UID; none for device 0 or when unreadable.
std::optional<std::string> uid(AudioObjectID device);
// The first device, in the platform's order, whose UID equals the text.
std::optional<AudioObjectID> device(const std::string& uid);
// The sum of the channel counts of the device's input stream buffers; 0 when unreadable.
std::uint32_t inputChannels(AudioObjectID device);
// The devices with input channels and a readable UID, in the platform's order.
std::vector<InputDevice> inputs();
}  // namespace Devices

namespace AudioProcesses {
// Every process object Core Audio knows, in the platform's order.
std::vector<AudioProcess> list();
}  // namespace AudioProcesses

// The lists as separated text, written into the caller's buffer with `write`.
std::int32_t nbAudioProcesses(char* buffer, std::int32_t capacity);
std::int32_t nbInputDevices(char* buffer, std::int32_t capacity);

}  // namespace tessel::capture
