/*
 * open() builds the capture step by step: it chooses what to tap, creates the process tap and
 * reads its format, then finds the default system output. Over that output and the tap it creates
 * a private aggregate device, and on that device it creates and starts an IO block. Each ID is
 * kept in a member once created, so stop() can undo whatever was made, while the IO block shares
 * the queue through a shared_ptr.
 */
#include "audio/capture/system_tap.h"

#include <algorithm>

#include "audio/capture/devices.h"
#include "platform/coreaudio/host_time.h"

namespace tessel::capture {

using namespace coreaudio;

// For interleaved data with 2 channels and 16 bytes, the frames 1, 3 and 5, 7 give 2 and 6. For
// non-interleaved data, each sample is divided by the buffer count before adding, so a buffer
// without data still counts and acts as silence.
std::vector<float> monoMix(const AudioBufferList* list, bool interleaved, std::uint32_t channels) {
    if (list == nullptr || list->mNumberBuffers == 0) return {};
    const AudioBuffer& first = list->mBuffers[0];
    if (interleaved && first.mData != nullptr) {
        // A channel count of 0 is read as 1, so the division below never divides by zero.
        const std::uint32_t width = std::max<std::uint32_t>(channels, 1);
        // Bytes that do not fill a whole frame are dropped: 20 bytes over 2 channels give 2
        // frames.
        const std::size_t frames = first.mDataByteSize / sizeof(float) / width;
        const auto* data = static_cast<const float*>(first.mData);
        std::vector<float> mono(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (std::uint32_t c = 0; c < width; ++c) sum += data[i * width + c];
            mono[i] = sum / float(width);
        }
        return mono;
    }
    const std::size_t frames = first.mDataByteSize / sizeof(float);
    const float buffers = float(list->mNumberBuffers);
    std::vector<float> mono(frames, 0.0f);
    for (std::uint32_t b = 0; b < list->mNumberBuffers; ++b) {
        const AudioBuffer& buffer = list->mBuffers[b];
        if (buffer.mData == nullptr) continue;
        // A shorter buffer is read only as far as it goes.
        const std::size_t count =
            std::min<std::size_t>(frames, buffer.mDataByteSize / sizeof(float));
        const auto* data = static_cast<const float*>(buffer.mData);
        for (std::size_t i = 0; i < count; ++i) mono[i] += data[i] / buffers;
    }
    return mono;
}

SystemTap::SystemTap() : queue_(ChunkQueue::makeForCapture()) {}

SystemTap::~SystemTap() {
    stop();
}

std::int32_t SystemTap::open(const std::string& prefix) {
    // 1. What to tap: the matching processes mixed down, or everything.
    std::optional<CATapDescription> description;
    if (!prefix.empty()) {
        std::vector<AudioObjectID> matching;
        for (const AudioProcess& process : AudioProcesses::list()) {
            // A plain prefix test on the bundle identifier: the prefix "com.a" also matches
            // "com.ab".
            if (process.bundleID.starts_with(prefix)) matching.push_back(process.object);
        }
        // With no match the call fails rather than falling back to all system output.
        if (matching.empty()) return kNoMatchingProcess;
        description = CATapDescription::stereoMixdownOfProcesses(std::move(matching));
    } else {
        description = CATapDescription::stereoGlobalTapButExcludeProcesses({});
    }
    // The tap gets its UUID before creation, since the aggregate device names the tap by it.
    description->uuid = foundation::UUID();
    description->isPrivate = true;
    description->muteBehavior = CATapMuteBehavior::CATapUnmuted;

    // 2-4. The tap and its format.
    if (OSStatus status = AudioHardwareCreateProcessTap(*description, &tapID)) return status;
    AudioStreamBasicDescription format{};
    std::uint32_t size = sizeof format;
    if (OSStatus status =
            AudioObjectGetPropertyData(tapID, {kAudioTapPropertyFormat}, &size, &format)) {
        return status;
    }
    // monoMix reads the samples as floats, so any other format is refused.
    if ((format.mFormatFlags & kAudioFormatFlagIsFloat) == 0) return kTapFormatNotFloat;
    const double rate = format.mSampleRate;
    queue_->setRate(rate);
    const std::uint32_t channels = std::max<std::uint32_t>(format.mChannelsPerFrame, 1);
    const bool interleaved = (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0;

    // 5. The output device the aggregate device is clocked by.
    const AudioObjectID output =
        Devices::defaultDevice(kAudioHardwarePropertyDefaultSystemOutputDevice);
    const std::optional<std::string> outputUID = Devices::uid(output);
    // Without the output device's UID there is nothing to name as the aggregate's main sub-device.
    if (!outputUID) return kNoOutputDevice;

    // 6-7. A private aggregate device over the output device and the tap.
    const CFDictionary aggregate{{
        {kAudioAggregateDeviceNameKey, "Tessel Tap"},
        {kAudioAggregateDeviceUIDKey, foundation::UUID().uuidString()},
        {kAudioAggregateDeviceMainSubDeviceKey, *outputUID},
        {kAudioAggregateDeviceIsPrivateKey, true},
        {kAudioAggregateDeviceIsStackedKey, false},
        {kAudioAggregateDeviceTapAutoStartKey, true},
        {kAudioAggregateDeviceSubDeviceListKey,
         CFArray{CFDictionary{{{kAudioSubDeviceUIDKey, *outputUID}}}}},
        {kAudioAggregateDeviceTapListKey,
         CFArray{CFDictionary{{{kAudioSubTapDriftCompensationKey, true},
                               {kAudioSubTapUIDKey, description->uuid.uuidString()}}}}},
    }};
    // The aggregate device gets a fresh UID of its own, has the output device as its main and only
    // sub-device, and lists the tap by its UUID with drift compensation.
    if (OSStatus status = AudioHardwareCreateAggregateDevice(aggregate, &aggregateID))
        return status;

    // 8. The IO block: mono mix, end stamp, push. It owns what it touches.
    auto block = [queue = queue_, interleaved, channels, rate](
                     const AudioTimeStamp*, const AudioBufferList* input,
                     const AudioTimeStamp* inputTime, AudioBufferList*, const AudioTimeStamp*) {
        std::vector<float> mono = monoMix(input, interleaved, channels);
        const std::uint64_t host = inputTime != nullptr ? inputTime->mHostTime : 0;
        const std::uint64_t stamp = endStamp(AudioConvertHostTimeToNanos(host), mono.size(), rate);
        queue->push(std::move(mono), stamp);
    };
    AudioDeviceIOProcID proc = 0;
    if (OSStatus status =
            AudioDeviceCreateIOProcIDWithBlock(&proc, aggregateID, &dispatch, block)) {
        return status;
    }
    // Recorded only once created, so stop() destroys only a proc that exists.
    procID = proc;
    // A start failure leaves everything in place, and start() then calls stop().
    return AudioDeviceStart(aggregateID, proc);
}

std::int32_t SystemTap::start(const std::string& prefix) {
    const std::int32_t status = open(prefix);
    if (status != 0) stop();
    return status;
}

void SystemTap::stop() {
    // The IO proc goes before the aggregate device that runs it, and the aggregate goes before the
    // tap it lists.
    if (procID) {
        AudioDeviceStop(aggregateID, *procID);
        AudioDeviceDestroyIOProcID(aggregateID, *procID);
        procID.reset();
    }
    if (aggregateID != kAudioObjectUnknown) {
        AudioHardwareDestroyAggregateDevice(aggregateID);
        // Each ID is reset once destroyed, so a second stop(), such as the destructor's after a
        // failed start(), does nothing more.
        aggregateID = kAudioObjectUnknown;
    }
    if (tapID != kAudioObjectUnknown) {
        AudioHardwareDestroyProcessTap(tapID);
        tapID = kAudioObjectUnknown;
    }
}

}  // namespace tessel::capture
