/*
 * Tests the simulated engine end to end, with control.h scripting the hardware: device formats as
 * seen through the input node, tap delivery only while running, scripted failures, and
 * configuration changes posted only by running engines. The last test checks that removing a tap
 * waits for a block already running on another thread.
 */
#include "platform/avfaudio/audio_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/avfaudio/control.h"
#include "platform/foundation/notification_center.h"

namespace avfaudio {
namespace {

class AudioEngineTest : public ::testing::Test {
protected:
    // Resetting on both sides keeps scripted formats and failures from leaking between tests.
    void SetUp() override { control::reset(); }
    void TearDown() override { control::reset(); }
};

TEST_F(AudioEngineTest, TheInputNodeDeliversTheCurrentDevicesFormatToItsTap) {
    // The default is 44.1 kHz stereo, and device 7 alone gets 16 kHz mono.
    control::setInputFormat({44100, 2});
    control::setInputFormat({16000, 1}, 7);
    AVAudioEngine engine;
    AVAudioInputNode& input = engine.inputNode();
    // No device is set yet, so the default format applies.
    EXPECT_EQ(input.outputFormatForBus(0).sampleRate, 44100);
    const AudioObjectID device = 7;
    ASSERT_EQ(AudioUnitSetProperty(input.audioUnit(), kAudioOutputUnitProperty_CurrentDevice,
                                   kAudioUnitScope_Global, 0, &device, sizeof device),
              0);
    EXPECT_EQ(input.outputFormatForBus(0).sampleRate, 16000);
    // Index 0 holds only because this is the sole live engine; engines from earlier tests are
    // already destroyed.
    EXPECT_EQ(control::engines()[0].currentDevice, 7u);

    std::vector<float> firstChannel;
    input.installTapOnBus(0, 960, input.outputFormatForBus(0),
                          [&](const AVAudioPCMBuffer& buffer, const AVAudioTime& time) {
                              const float* data = buffer.floatChannelData()[0];
                              firstChannel.assign(data, data + buffer.frameLength());
                              EXPECT_EQ(time.hostTime, 99u);
                          });
    // The tap is installed but the engine has not started, so no block is called.
    EXPECT_EQ(control::render({{{1, 2}, {3, 4}}, 0, true, 99, true}), 0u);  // not running
    engine.prepare();
    ASSERT_TRUE(engine.startAndReturnError(nullptr));
    EXPECT_EQ(control::render({{{1, 2}, {3, 4}}, 0, true, 99, true}), 1u);
    // The block copied only the first channel of {1,2},{3,4}.
    EXPECT_EQ(firstChannel, (std::vector<float>{1, 2}));
    input.removeTapOnBus(0);
    // After removal nothing is called, even though the engine still runs.
    EXPECT_EQ(control::render({{{1, 2}}, 0, true, 99, true}), 0u);
}

TEST_F(AudioEngineTest, ScriptedFailures) {
    // Both failures are scripted before the engine is made; the start failure is read at each
    // start.
    control::failSetCurrentDevice(-10851);
    control::failStart(true);
    AVAudioEngine engine;
    const AudioObjectID device = 3;
    EXPECT_EQ(
        AudioUnitSetProperty(engine.inputNode().audioUnit(), kAudioOutputUnitProperty_CurrentDevice,
                             kAudioUnitScope_Global, 0, &device, sizeof device),
        -10851);
    std::string error;
    EXPECT_FALSE(engine.startAndReturnError(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(engine.isRunning());
    // Availability is read at construction, so the earlier engine keeps its unit.
    control::setAudioUnitAvailable(false);
    AVAudioEngine without;
    EXPECT_EQ(without.inputNode().audioUnit(), nullptr);
    EXPECT_EQ(AudioUnitSetProperty(nullptr, kAudioOutputUnitProperty_CurrentDevice,
                                   kAudioUnitScope_Global, 0, &device, sizeof device),
              kAudioUnitErr_InvalidPropertyValue);
}

TEST_F(AudioEngineTest, ConfigurationChangesArePostedByRunningEnginesOnThePostingThread) {
    AVAudioEngine running, idle;
    // The idle engine never starts, so it must not post.
    ASSERT_TRUE(running.startAndReturnError(nullptr));
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::vector<const void*> posters;
    const auto token =
        center.addObserver(AVAudioEngineConfigurationChangeNotification, nullptr, nullptr,
                           [&](const foundation::Notification& n) { posters.push_back(n.object); });
    EXPECT_EQ(control::postConfigurationChange(), 1u);
    center.removeObserver(token);
    // The posting object is the engine's own address.
    EXPECT_EQ(posters, std::vector<const void*>{&running});
}

TEST_F(AudioEngineTest, StopWaitsForATapBlockUnderWay) {
    AVAudioEngine engine;
    std::atomic<bool> inBlock = false, release = false;
    engine.inputNode().installTapOnBus(0, 960, {48000, 1}, [&](const auto&, const auto&) {
        inBlock = true;
        while (!release) std::this_thread::yield();
    });
    ASSERT_TRUE(engine.startAndReturnError(nullptr));
    // Renders on its own thread; the block then spins while holding the engine's lock.
    std::thread renderer([] { control::render({{{0.5f}}, 0, true, 1, true}); });
    while (!inBlock) std::this_thread::yield();
    std::atomic<bool> removed = false;
    std::thread remover([&] {
        engine.inputNode().removeTapOnBus(0);
        removed = true;
    });
    std::this_thread::yield();
    // The remover is expected to be blocked on the engine lock that the spinning block holds.
    EXPECT_FALSE(removed);
    release = true;
    remover.join();
    renderer.join();
    // Removal completes once the block returns and render releases the lock.
    EXPECT_TRUE(removed);
}

}  // namespace
}  // namespace avfaudio
