/*
 * Answers Core Audio property reads from one process-wide World and lets tests fill that world;
 * every reader and control function holds the world's mutex for the whole call. Devices and
 * processes keep their properties as maps from selector and scope to a value that is either bytes
 * or optional text, while the system object's properties are rebuilt from the lists on each read.
 * The three readers share find(), which applies scripted failures before the lookup; each reader
 * then accepts only its own kind of value.
 */
#include "platform/coreaudio/coreaudio.h"

#include <cstring>
#include <map>
#include <utility>
#include <variant>
#include <vector>

#include "base/mutex.h"

#include "platform/coreaudio/control.h"
#include "platform/coreaudio/world.h"

namespace coreaudio {

using namespace detail;

namespace detail {

// clear() requires the mutex by annotation, so the constructor takes it even though no other
// thread can reach the world yet.
World::World() {
    tessel::MutexLock lock(mutex_);
    clear();
}

// Empties the lists and scripted failures, drops the call log, restarts ids at 2 and returns the
// tap format to 48 kHz stereo interleaved.
void World::clear() {
    objects.clear();
    failures.clear();
    devices.clear();
    processes.clear();
    defaultInput = kAudioObjectUnknown;
    defaultSystemOutput = kAudioObjectUnknown;
    nextID = 2;
    tapFormat = control::floatFormat(48000, 2, true);
    taps.clear();
    aggregates.clear();
    signals.clear();
    stepFailures.clear();
    calls.clear();
}

// Both a missing entry and an entry of 0 give kAudioHardwareNoError, which callers treat as
// success.
OSStatus World::failing(control::Step step) const {
    auto found = stepFailures.find(step);
    return found == stepFailures.end() ? kAudioHardwareNoError : found->second;
}

// The world is allocated once and never deleted, so calls made while static objects are destroyed
// still find it.
World& world() {
    static World* instance = new World;  // lives until the process ends
    return *instance;
}

}  // namespace detail

namespace {

// Lays out the variable-length AudioBufferList: the count, then one AudioBuffer per entry with its
// channel count, zero byte size and null data; {2, 1} gives a count of 2 and entries of 2 and 1
// channels. No channels give zero bytes rather than a list with a count of 0, so an output-only
// device reports size 0.
Bytes bufferList(const std::vector<std::uint32_t>& channels) {
    if (channels.empty()) return {};
    Bytes bytes(offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * channels.size());
    std::uint32_t count = std::uint32_t(channels.size());
    std::memcpy(bytes.data(), &count, sizeof count);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        AudioBuffer buffer{channels[i], 0, nullptr};
        std::memcpy(bytes.data() + offsetof(AudioBufferList, mBuffers) + i * sizeof(AudioBuffer),
                    &buffer, sizeof buffer);
    }
    return bytes;
}

// The system object's properties are derived from the lists, so they are always current.
std::map<Key, Value> systemProperties(const World& w) REQUIRES(w.mutex_) {
    // An empty list gives a zero-byte value; the defaults are 4-byte ids that read 0 until set.
    std::map<Key, Value> p;
    p[{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal}] =
        bytesOf(w.devices.data(), w.devices.size());
    p[{kAudioHardwarePropertyProcessObjectList, kAudioObjectPropertyScopeGlobal}] =
        bytesOf(w.processes.data(), w.processes.size());
    p[{kAudioHardwarePropertyDefaultInputDevice, kAudioObjectPropertyScopeGlobal}] =
        bytesOf(&w.defaultInput, 1);
    p[{kAudioHardwarePropertyDefaultSystemOutputDevice, kAudioObjectPropertyScopeGlobal}] =
        bytesOf(&w.defaultSystemOutput, 1);
    return p;
}

// Finds the property under the world's mutex; returns its value or the failing status.
std::variant<Value, OSStatus> find(World& w, AudioObjectID object,
                                   const AudioObjectPropertyAddress& address, control::Read read)
    REQUIRES(w.mutex_) {
    // A scripted readTapFormat failure hits only the format read of a live tap, and it is checked
    // before any per-property failure.
    if (address.mSelector == kAudioTapPropertyFormat && w.taps.count(object) != 0) {
        if (OSStatus status = w.failing(control::Step::readTapFormat)) return status;
    }
    if (auto f = w.failures.find({object, address.mSelector}); f != w.failures.end()) {
        // which and read are bit sets: both (3) matches size (1) and data (2) reads, while data
        // alone lets size reads through. The failure is keyed by object and selector only, so it
        // hits every scope and applies even to an object that does not exist.
        if (unsigned(f->second.which) & unsigned(read)) return f->second.status;
    }
    std::map<Key, Value> system;
    const std::map<Key, Value>* properties = nullptr;
    if (object == kAudioObjectSystemObject) {
        system = systemProperties(w);
        properties = &system;
    } else if (auto o = w.objects.find(object); o != w.objects.end()) {
        properties = &o->second;
    } else {
        return kAudioHardwareBadObjectError;
    }
    auto p = properties->find({address.mSelector, address.mScope});
    if (p == properties->end()) return kAudioHardwareUnknownPropertyError;
    return p->second;
}

}  // namespace

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID object,
                                        const AudioObjectPropertyAddress& address,
                                        std::uint32_t* outSize) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    auto found = find(w, object, address, control::Read::size);
    if (auto* status = std::get_if<OSStatus>(&found)) return *status;
    const auto* bytes = std::get_if<Bytes>(&std::get<Value>(found));
    if (bytes == nullptr) return kAudioHardwareUnknownPropertyError;  // text has no byte size
    *outSize = std::uint32_t(bytes->size());
    return kAudioHardwareNoError;
}

OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    std::uint32_t* ioSize, void* outData) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    auto found = find(w, object, address, control::Read::data);
    if (auto* status = std::get_if<OSStatus>(&found)) return *status;
    const auto* bytes = std::get_if<Bytes>(&std::get<Value>(found));
    if (bytes == nullptr) return kAudioHardwareUnknownPropertyError;
    // A larger buffer is accepted; only the data's own bytes are written and *ioSize shrinks to
    // that count.
    if (*ioSize < bytes->size()) return kAudioHardwareBadPropertySizeError;
    if (!bytes->empty()) std::memcpy(outData, bytes->data(), bytes->size());
    *ioSize = std::uint32_t(bytes->size());
    return kAudioHardwareNoError;
}

OSStatus AudioObjectGetPropertyString(AudioObjectID object,
                                      const AudioObjectPropertyAddress& address,
                                      std::optional<std::string>* out) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    auto found = find(w, object, address, control::Read::data);
    if (auto* status = std::get_if<OSStatus>(&found)) return *status;
    const auto* text = std::get_if<Text>(&std::get<Value>(found));
    // A byte-valued property is refused here, as text is refused by the byte reads, so each
    // property can be read only one way.
    if (text == nullptr) return kAudioHardwareUnknownPropertyError;
    *out = *text;
    return kAudioHardwareNoError;
}

namespace control {

AudioObjectID addDevice(const Device& device) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    // Devices and processes share one counter, so their ids never collide.
    AudioObjectID id = w.nextID++;
    auto& p = w.objects[id];
    // An absent UID or name leaves no entry, so reading it fails with
    // kAudioHardwareUnknownPropertyError.
    if (device.uid)
        p[{kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal}] = device.uid;
    if (device.name) p[{kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal}] = device.name;
    // Stored for the input scope only; an output-scope read fails as an unknown property.
    p[{kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput}] =
        bufferList(device.inputChannels);
    w.devices.push_back(id);
    return id;
}

AudioObjectID addProcess(const Process& process) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    AudioObjectID id = w.nextID++;
    auto& p = w.objects[id];
    // Stored even when absent, so the read succeeds and yields none instead of failing.
    p[{kAudioProcessPropertyBundleID, kAudioObjectPropertyScopeGlobal}] = process.bundleID;
    if (process.pid)
        p[{kAudioProcessPropertyPID, kAudioObjectPropertyScopeGlobal}] = bytesOf(&*process.pid, 1);
    std::uint32_t output = process.runningOutput, input = process.runningInput;
    p[{kAudioProcessPropertyIsRunningOutput, kAudioObjectPropertyScopeGlobal}] =
        bytesOf(&output, 1);
    p[{kAudioProcessPropertyIsRunningInput, kAudioObjectPropertyScopeGlobal}] = bytesOf(&input, 1);
    w.processes.push_back(id);
    return id;
}

void setDefaultInputDevice(AudioObjectID device) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.defaultInput = device;
}

void failProperty(AudioObjectID object, AudioObjectPropertySelector selector, OSStatus status,
                  Read which) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.failures[{object, selector}] = Failure{status, which};
}

void setDefaultSystemOutputDevice(AudioObjectID device) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.defaultSystemOutput = device;
}

void reset() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.clear();
    // The time base lives outside the world, so reset restores it separately; that is an atomic
    // store, not guarded by the world's mutex.
    resetHostTimeBase();
}

}  // namespace control
}  // namespace coreaudio
