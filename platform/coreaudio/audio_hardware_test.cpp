/*
 * Exercises the simulated hardware through its public calls and the control functions. Each test
 * builds taps and an aggregate device, drives IO cycles by hand with runIOCycles and checks what
 * the blocks receive. openTap wires up a tap, a device listing it, and a started proc on the
 * fixture's queue. That proc records the last cycle's buffers, every input host time, and whether
 * each call ran on that queue.
 */
#include "platform/coreaudio/audio_hardware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/coreaudio/control.h"
#include "platform/coreaudio/host_time.h"

namespace coreaudio {
namespace {

class AudioHardwareTest : public ::testing::Test {
protected:
    void SetUp() override { control::reset(); }
    void TearDown() override { control::reset(); }

    // A tap on the processes and a running aggregate device over it whose block records what
    // it is given, on `queue`.
    AudioObjectID openTap(const std::vector<AudioObjectID>& processes) {
        auto description = CATapDescription::stereoMixdownOfProcesses(processes);
        EXPECT_EQ(AudioHardwareCreateProcessTap(description, &tap), 0);
        // The device's tap list names the tap by its description's UUID text, which is how the
        // hardware finds the input tap.
        CFDictionary dict{
            {{"uid", "agg"},
             {"taps", CFArray{CFDictionary{{{"uid", description.uuid.uuidString()}}}}}}};
        AudioObjectID device = 0;
        EXPECT_EQ(AudioHardwareCreateAggregateDevice(dict, &device), 0);
        EXPECT_EQ(AudioDeviceCreateIOProcIDWithBlock(
                      &proc, device, &queue,
                      [this](const AudioTimeStamp*, const AudioBufferList* in,
                             const AudioTimeStamp* time, AudioBufferList*, const AudioTimeStamp*) {
                          // Stays true only if every call ran on the fixture's queue.
                          onQueue = onQueue && queue.isCurrent();
                          // Only the latest cycle's buffers are kept, while host times build up
                          // across cycles.
                          buffers.clear();
                          for (std::uint32_t b = 0; b < in->mNumberBuffers; ++b) {
                              const auto& buffer = in->mBuffers[b];
                              const auto* data = static_cast<const float*>(buffer.mData);
                              // The byte size divided by 4 gives the float count.
                              buffers.emplace_back(data, data + buffer.mDataByteSize / 4);
                          }
                          hostTimes.push_back(time->mHostTime);
                      }),
                  0);
        // Starting the device's only proc restarts its clock at sample 0.
        EXPECT_EQ(AudioDeviceStart(device, proc), 0);
        return device;
    }

    foundation::DispatchQueue queue{"test.io"};
    AudioObjectID tap = 0;
    AudioDeviceIOProcID proc = 0;
    bool onQueue = true;
    std::vector<std::vector<float>> buffers;
    std::vector<std::uint64_t> hostTimes;
};

TEST_F(AudioHardwareTest, TheTapsFormatIsReadAsAFortyByteDescription) {
    // Three non-interleaved channels at 44100 Hz, so the non-interleaved flag must come back set.
    control::setTapFormat(control::floatFormat(44100, 3, false));
    auto description = CATapDescription::stereoGlobalTapButExcludeProcesses({});
    ASSERT_EQ(AudioHardwareCreateProcessTap(description, &tap), 0);
    AudioStreamBasicDescription format{};
    std::uint32_t size = sizeof format;
    ASSERT_EQ(AudioObjectGetPropertyData(tap, {kAudioTapPropertyFormat}, &size, &format), 0);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(format.mSampleRate, 44100);
    EXPECT_EQ(format.mChannelsPerFrame, 3u);
    EXPECT_EQ(format.mFormatFlags & kAudioFormatFlagIsNonInterleaved,
              kAudioFormatFlagIsNonInterleaved);
    ASSERT_EQ(control::taps().size(), 1u);
    EXPECT_TRUE(control::taps()[0].description.exclusive);
    // A second tap from the same description reuses its UUID and is refused.
    EXPECT_EQ(AudioHardwareCreateProcessTap(description, &tap),
              kAudioHardwareIllegalOperationError);
}

TEST_F(AudioHardwareTest, CyclesMixWhatTheTappedProcessesPlayInTheTapsLayout) {
    const auto a = control::addProcess({"a", 1, true, false});
    const auto b = control::addProcess({"b", 2, true, false});
    const auto other = control::addProcess({"c", 3, true, false});
    // Process a plays its frame number plus half its channel index, and b plays 1000. The untapped
    // process plays 1e6, so any of its signal in the mix would show.
    control::setProcessSignal(a, [](std::uint64_t frame, double, std::uint32_t c) {
        return float(frame) + 0.5f * float(c);
    });
    control::setProcessSignal(b, [](std::uint64_t, double, std::uint32_t) { return 1000.0f; });
    control::setProcessSignal(other, [](std::uint64_t, double, std::uint32_t) { return 1e6f; });

    struct Case {
        bool interleaved;
        std::size_t buffers, samplesPerBuffer;
    };
    // Two channels of 4 frames give one interleaved buffer of 8 samples, or two one-channel
    // buffers of 4.
    for (const Case& c : {Case{true, 1, 8}, Case{false, 2, 4}}) {
        control::setTapFormat(control::floatFormat(48000, 2, c.interleaved));
        const auto device = openTap({a, b});
        // One proc over two cycles gives two calls.
        ASSERT_EQ(control::runIOCycles(2, 4), 1u * 2);
        ASSERT_EQ(buffers.size(), c.buffers);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            for (std::size_t i = 0; i < 4; ++i) {
                const float sample = c.interleaved ? buffers[0][i * 2 + ch] : buffers[ch][i];
                // The second cycle starts at frame 4, so frame i of channel ch is (4 + i) + 0.5 *
                // ch from a plus 1000 from b. Channel 1 of frame 0 is 4.5 + 1000 = 1004.5.
                EXPECT_EQ(sample, float(4 + i) + 0.5f * float(ch) + 1000.0f);  // second cycle
            }
        }
        EXPECT_EQ(buffers[0].size(), c.samplesPerBuffer);
        // Destroying both leaves the next case's device as the only one the cycles drive.
        EXPECT_EQ(AudioHardwareDestroyAggregateDevice(device), 0);
        EXPECT_EQ(AudioHardwareDestroyProcessTap(tap), 0);
    }
    EXPECT_TRUE(onQueue);
}

TEST_F(AudioHardwareTest, HostTimeAdvancesByTheSpanOfTheFrames) {
    for (auto base : {std::pair{125u, 3u}, std::pair{1u, 1u}}) {
        // The same check is repeated under two host time bases.
        control::setHostTimeBase(base.first, base.second);
        hostTimes.clear();
        control::setTapFormat(control::floatFormat(44100, 2, true));
        const auto device = openTap({});
        // 441 frames at 44100 Hz span 10 ms, so consecutive input host times differ by 10,000,000
        // ns.
        control::runIOCycles(3, 441);
        ASSERT_EQ(hostTimes.size(), 3u);
        for (std::size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(AudioConvertHostTimeToNanos(hostTimes[i]) -
                          AudioConvertHostTimeToNanos(hostTimes[i - 1]),
                      10'000'000u);
        }
        AudioHardwareDestroyAggregateDevice(device);
        AudioHardwareDestroyProcessTap(tap);
    }
}

TEST_F(AudioHardwareTest, StoppedProcsAreNotCalledAndStopWaitsForARunningCycle) {
    // The fixture's proc keeps running throughout; the slow proc is added beside it with no queue,
    // so it runs on the hardware thread.
    const auto device = openTap({});
    std::atomic<bool> inBlock = false, release = false;
    AudioDeviceIOProcID slow = 0;
    ASSERT_EQ(AudioDeviceCreateIOProcIDWithBlock(&slow, device, nullptr,
                                                 [&](auto, auto, auto, auto, auto) {
                                                     inBlock = true;
                                                     while (!release) std::this_thread::yield();
                                                 }),
              0);
    ASSERT_EQ(AudioDeviceStart(device, slow), 0);
    // The cycle runs on its own thread so its block can be held while another thread stops the
    // proc.
    std::thread hardware([&] { control::runIOCycles(1, 16); });
    while (!inBlock) std::this_thread::yield();
    std::atomic<bool> stopped = false;
    std::thread stopper([&] {
        EXPECT_EQ(AudioDeviceStop(device, slow), 0);
        stopped = true;
    });
    std::this_thread::yield();
    // Stop must still be waiting on the cycle, since the block has not been released.
    EXPECT_FALSE(stopped);  // cannot have returned while the block runs
    release = true;
    stopper.join();
    hardware.join();
    // After the stop, only the fixture's proc is called.
    EXPECT_EQ(control::runIOCycles(1, 16), 1u);  // only the first proc still runs
    EXPECT_EQ(control::aggregateDevices()[0].runningProcs, 1u);
}

TEST_F(AudioHardwareTest, EveryStepCanBeMadeToFail) {
    const OSStatus refused = OSStatus(fourCC("deny"));
    // Each step is refused once, checked to leave nothing behind, then cleared with status 0 and
    // retried.
    control::failStep(control::Step::createProcessTap, refused);
    auto description = CATapDescription::stereoMixdownOfProcesses({});
    EXPECT_EQ(AudioHardwareCreateProcessTap(description, &tap), refused);
    EXPECT_TRUE(control::taps().empty());
    control::failStep(control::Step::createProcessTap, 0);
    ASSERT_EQ(AudioHardwareCreateProcessTap(description, &tap), 0);

    // Reading the tap's format is a step of its own.
    control::failStep(control::Step::readTapFormat, refused);
    AudioStreamBasicDescription format{};
    std::uint32_t size = sizeof format;
    EXPECT_EQ(AudioObjectGetPropertyData(tap, {kAudioTapPropertyFormat}, &size, &format), refused);

    control::failStep(control::Step::createAggregateDevice, refused);
    AudioObjectID device = 0;
    EXPECT_EQ(AudioHardwareCreateAggregateDevice(CFDictionary{{{"uid", "x"}}}, &device), refused);
    control::failStep(control::Step::createAggregateDevice, 0);
    ASSERT_EQ(AudioHardwareCreateAggregateDevice(CFDictionary{{{"uid", "x"}}}, &device), 0);

    control::failStep(control::Step::createIOProc, refused);
    auto block = [](auto, auto, auto, auto, auto) {};
    EXPECT_EQ(AudioDeviceCreateIOProcIDWithBlock(&proc, device, &queue, block), refused);
    control::failStep(control::Step::createIOProc, 0);
    ASSERT_EQ(AudioDeviceCreateIOProcIDWithBlock(&proc, device, &queue, block), 0);

    control::failStep(control::Step::startDevice, refused);
    EXPECT_EQ(AudioDeviceStart(device, proc), refused);
    // The refused start leaves the proc stopped.
    EXPECT_EQ(control::aggregateDevices()[0].runningProcs, 0u);
    // An unknown proc on a known device and an unknown device give two different errors.
    EXPECT_EQ(AudioDeviceStop(device, proc + 1), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(AudioDeviceStop(device + 100, proc), kAudioHardwareBadDeviceError);
}

}  // namespace
}  // namespace coreaudio
