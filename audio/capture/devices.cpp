/*
 * Reads Core Audio properties to list system objects, fetch text and 4-byte values, find a device
 * by UID and sum a device's input channels. From these it builds the input-device and
 * audio-process lists. nbInputDevices and nbAudioProcesses turn those lists into separated text
 * with SeparatedList and copy it into the caller's buffer through jni::write. A failed read
 * becomes an empty, absent or default value rather than an error, so an unreadable device is
 * skipped and an unreadable process is shown with fallbacks.
 */
#include "audio/capture/devices.h"

#include "audio/capture/separated_list.h"
#include "audio/jni/string_out.h"

namespace tessel::capture {

using namespace coreaudio;

namespace {
AudioObjectPropertyAddress global(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}
}  // namespace

namespace Devices {

// Reads the size first, then the data. For example, a size of 12 bytes gives 3 ids, and if the
// data read reports only 8 bytes the resize keeps 2. A size smaller than one id gives an empty
// vector, which returns before the data read.
std::vector<AudioObjectID> objects(AudioObjectPropertySelector selector) {
    const auto address = global(selector);
    std::uint32_t size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, address, &size) != 0 ||
        size == 0) {
        return {};
    }
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    std::uint32_t read = std::uint32_t(ids.size() * sizeof(AudioObjectID));
    if (ids.empty() ||
        AudioObjectGetPropertyData(kAudioObjectSystemObject, address, &read, ids.data()) != 0) {
        return {};
    }
    ids.resize(read / sizeof(AudioObjectID));
    return ids;
}

std::optional<std::string> string(AudioObjectID object, AudioObjectPropertySelector selector) {
    std::optional<std::string> text;
    // A successful read may still leave the text absent, and that is returned as is.
    if (AudioObjectGetPropertyString(object, global(selector), &text) != 0) return std::nullopt;
    return text;
}

std::optional<std::uint32_t> value(AudioObjectID object, AudioObjectPropertySelector selector) {
    std::uint32_t result = 0;
    std::uint32_t size = sizeof result;
    if (AudioObjectGetPropertyData(object, global(selector), &size, &result) != 0) {
        return std::nullopt;
    }
    return result;
}

AudioObjectID defaultDevice(AudioObjectPropertySelector selector) {
    return value(kAudioObjectSystemObject, selector).value_or(kAudioObjectUnknown);
}

std::optional<std::string> uid(AudioObjectID device) {
    if (device == kAudioObjectUnknown) return std::nullopt;
    return string(device, kAudioDevicePropertyDeviceUID);
}

std::optional<AudioObjectID> device(const std::string& wanted) {
    for (AudioObjectID id : objects(kAudioHardwarePropertyDevices)) {
        if (id == kAudioObjectUnknown) continue;
        // A device whose UID cannot be read yields none, which never equals the wanted text. The
        // first match wins, whether or not it has input channels.
        if (uid(id) == wanted) return id;
    }
    return std::nullopt;
}

std::uint32_t inputChannels(AudioObjectID device) {
    const AudioObjectPropertyAddress address{kAudioDevicePropertyStreamConfiguration,
                                             kAudioObjectPropertyScopeInput,
                                             kAudioObjectPropertyElementMain};
    std::uint32_t size = 0;
    if (AudioObjectGetPropertyDataSize(device, address, &size) != 0 || size == 0) return 0;
    // Heap storage aligned for the list's fields; the list is variable-length.
    std::vector<AudioBuffer> storage(size / sizeof(AudioBuffer) + 2);
    if (AudioObjectGetPropertyData(device, address, &size, storage.data()) != 0) return 0;
    const auto* list = reinterpret_cast<const AudioBufferList*>(storage.data());
    if (size < offsetof(AudioBufferList, mBuffers)) return 0;
    // Counts only the buffers that the returned bytes cover; the loop stops at this or at
    // mNumberBuffers, whichever is smaller. For example, buffers of 2 and 1 channels give 3.
    const std::size_t fitting = (size - offsetof(AudioBufferList, mBuffers)) / sizeof(AudioBuffer);
    std::uint32_t channels = 0;
    for (std::size_t i = 0; i < list->mNumberBuffers && i < fitting; ++i) {
        channels += list->mBuffers[i].mNumberChannels;
    }
    return channels;
}

std::vector<InputDevice> inputs() {
    const AudioObjectID defaultInput = defaultDevice(kAudioHardwarePropertyDefaultInputDevice);
    std::vector<InputDevice> devices;
    for (AudioObjectID id : objects(kAudioHardwarePropertyDevices)) {
        if (id == kAudioObjectUnknown || inputChannels(id) == 0) continue;
        auto deviceUID = uid(id);
        if (!deviceUID) continue;
        auto name = string(id, kAudioObjectPropertyName);
        // A missing name falls back to the UID. If the default cannot be read it is
        // kAudioObjectUnknown, and no listed id can equal that because such ids are skipped, so no
        // device is marked.
        devices.push_back({*deviceUID, name ? *name : *deviceUID, id == defaultInput});
    }
    return devices;
}

}  // namespace Devices

namespace AudioProcesses {

std::vector<AudioProcess> list() {
    std::vector<AudioProcess> processes;
    for (AudioObjectID id : Devices::objects(kAudioHardwarePropertyProcessObjectList)) {
        AudioProcess p;
        p.object = id;
        // Failed reads leave an empty bundle id, pid -1 and false flags, so every process object
        // stays in the list.
        p.bundleID = Devices::string(id, kAudioProcessPropertyBundleID).value_or("");
        if (auto pid = Devices::value(id, kAudioProcessPropertyPID)) p.pid = std::int32_t(*pid);
        p.output = Devices::value(id, kAudioProcessPropertyIsRunningOutput).value_or(0) != 0;
        p.input = Devices::value(id, kAudioProcessPropertyIsRunningInput).value_or(0) != 0;
        processes.push_back(std::move(p));
    }
    return processes;
}

}  // namespace AudioProcesses

std::int32_t nbAudioProcesses(char* buffer, std::int32_t capacity) {
    SeparatedList list;
    for (const AudioProcess& p : AudioProcesses::list()) {
        // One record per process: bundle id, pid, then the output and input flags.
        list.record().field(p.bundleID).field(p.pid).flag(p.output).flag(p.input);
    }
    return jni::write(list.text(), buffer, capacity);
}

std::int32_t nbInputDevices(char* buffer, std::int32_t capacity) {
    SeparatedList list;
    for (const InputDevice& d : Devices::inputs()) {
        list.record().field(d.uid).field(d.name).flag(d.isDefault);
    }
    return jni::write(list.text(), buffer, capacity);
}

}  // namespace tessel::capture
