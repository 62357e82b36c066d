/*
 * Exercises Microphone through the avfaudio and coreaudio control namespaces, which script input
 * formats, device selection and start failures, render buffers through the tap, post configuration
 * changes and list the live engines. Each test checks what opening, failing, reopening and closing
 * leave behind: the engines, the queue's contents and rate, the observer count on the default
 * notification center, and status().
 */
#include "audio/capture/microphone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "platform/avfaudio/control.h"
#include "platform/coreaudio/control.h"

namespace tessel::capture {
namespace {

namespace av = avfaudio::control;
namespace ca = coreaudio::control;

class MicrophoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ca::reset();
        av::reset();
        // The default center is process-wide, so observers are counted against this baseline
        // rather than against zero.
        observersBefore = center().observerCount();
        usb = ca::addDevice({"usb-mic", "USB", {2}});
    }
    void TearDown() override {
        av::reset();
        ca::reset();
    }

    static foundation::NotificationCenter& center() {
        return foundation::NotificationCenter::defaultCenter();
    }
    // No engine exists and no configuration change is observed.
    void expectNothingRunning() {
        EXPECT_TRUE(av::engines().empty());
        EXPECT_EQ(center().observerCount(), observersBefore);
    }
    static std::shared_ptr<Microphone> opened(std::optional<std::string> uid = std::nullopt) {
        auto microphone = std::make_shared<Microphone>(std::move(uid));
        EXPECT_EQ(microphone->open(), 0);
        return microphone;
    }

    std::size_t observersBefore = 0;
    coreaudio::AudioObjectID usb = 0;
};

TEST_F(MicrophoneTest, TheDefaultInputOpensWithoutSelectingADevice) {
    av::setInputFormat({44100, 1});
    // An absent UID and an empty one must both leave the input unit's device unselected.
    for (auto uid : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto microphone = opened(uid);
        const auto engines = av::engines();
        ASSERT_EQ(engines.size(), 1u);
        EXPECT_FALSE(engines[0].currentDevice.has_value());
        EXPECT_TRUE(engines[0].running);
        EXPECT_TRUE(engines[0].prepared);
        EXPECT_EQ(engines[0].tapBufferSize, 960u);
        EXPECT_EQ(engines[0].tapFormat->sampleRate, 44100);
        EXPECT_EQ(microphone->queue().rate(), 44100);
        EXPECT_EQ(center().observerCount(), observersBefore + 1);
        microphone->stop();
        expectNothingRunning();
    }
}

TEST_F(MicrophoneTest, AUidSelectsItsDeviceOnTheInputUnit) {
    av::setInputFormat({16000, 1}, usb);
    auto microphone = opened("usb-mic");
    ASSERT_EQ(av::engines().size(), 1u);
    EXPECT_EQ(av::engines()[0].currentDevice, usb);
    EXPECT_EQ(microphone->queue().rate(), 16000);
}

TEST_F(MicrophoneTest, FailedOpensReportTheirStatusAndKeepNothing) {
    struct Case {
        const char* what;
        std::function<void()> script;
        std::optional<std::string> uid;
        std::int32_t status;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case arranges one failure through its script and expects open() to return that status
    // with no engine or observer left.
    const Case cases[] = {
        {"no device has the UID", [] {}, "nobody", kInputNotFound},
        {"no audio unit", [] { av::setAudioUnitAvailable(false); }, "usb-mic", kInputNotFound},
        {"device selection refused", [] { av::failSetCurrentDevice(-10851); }, "usb-mic", -10851},
        {"positive status passed on", [] { av::failSetCurrentDevice(1852797029); }, "usb-mic",
         1852797029},
        {"rate 0",
         [] {
             av::setInputFormat({0, 1});
         },
         std::nullopt, kInputFormatUnusable},
        {"rate NaN",
         [&] {
             // NaN is refused because openLocked tests !(rate > 0), not rate <= 0.
             av::setInputFormat({nan, 1});
         },
         std::nullopt, kInputFormatUnusable},
        {"negative rate",
         [] {
             av::setInputFormat({-48000, 1});
         },
         std::nullopt, kInputFormatUnusable},
        {"no channel",
         [] {
             av::setInputFormat({48000, 0});
         },
         std::nullopt, kInputFormatUnusable},
        {"engine does not start", [] { av::failStart(true); }, std::nullopt, kEngineDidNotStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the avfaudio side is reset, so the usb-mic device from SetUp stays registered.
        av::reset();
        c.script();
        auto microphone = std::make_shared<Microphone>(c.uid);
        EXPECT_EQ(microphone->open(), c.status);
        expectNothingRunning();
        microphone->stop();
    }
    av::reset();
    auto microphone = std::make_shared<Microphone>(std::nullopt);
    // start() takes the same failure path and also leaves nothing running.
    EXPECT_EQ(microphone->start("nobody"), kInputNotFound);
    expectNothingRunning();
}

TEST_F(MicrophoneTest, TheFirstChannelIsQueuedWithTheEndOfItsLastSample) {
    // A 1:1 time base makes host ticks nanoseconds, so stamps can be read straight off the host
    // times.
    coreaudio::control::setHostTimeBase(1, 1);
    av::setInputFormat({48000, 2});
    auto microphone = opened();
    ASSERT_EQ(av::render({{{1, 2, 3}, {9, 9, 9}}, 0, true, 1'000'000'000, true}), 1u);
    ASSERT_EQ(av::render({{{4, 5}, {9, 9}}, 0, true, 2'000'000'000, false}), 1u);  // time invalid
    ASSERT_EQ(av::render({{}, 960, false, 3'000'000'000, true}), 1u);  // no float data: ignored

    float out[8] = {};
    std::uint64_t end = 0;
    // Only the first channel's three samples arrive; the second channel's 9s are not queued.
    ASSERT_EQ(microphone->queue().pop(out, 8, &end), 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    // 3 / 48,000 s is 62,500 ns past the buffer's host time.
    EXPECT_EQ(end, 1'000'000'000u + 62'500u);  // 3 frames at 48 kHz
    ASSERT_EQ(microphone->queue().pop(out, 8, &end), 2);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(end, 0u);
    // The buffer without float data left nothing behind.
    EXPECT_EQ(microphone->queue().pop(out, 8, &end), 0);
}

TEST_F(MicrophoneTest, AConfigurationChangeReopensAtTheNewRateAndKeepsWhatWasQueued) {
    av::setInputFormat({48000, 1}, usb);
    auto microphone = opened("usb-mic");
    av::render({{{0.5f, 0.5f}}, 0, true, 1, true});
    av::setInputFormat({96000, 2}, usb);
    EXPECT_EQ(av::postConfigurationChange(), 1u);

    const auto engines = av::engines();
    ASSERT_EQ(engines.size(), 1u);  // the old engine is gone
    EXPECT_EQ(engines[0].currentDevice, usb);
    EXPECT_EQ(engines[0].tapFormat->sampleRate, 96000);
    // The queue takes the new rate from the reopened input format.
    EXPECT_EQ(microphone->queue().rate(), 96000);
    EXPECT_EQ(microphone->status(), 0);
    EXPECT_EQ(center().observerCount(), observersBefore + 1);

    av::render({{{0.25f}, {0.0f}}, 0, true, 1, true});
    float out[4];
    std::uint64_t end = 0;
    // Samples queued before the change come out first, untouched by the reopen.
    ASSERT_EQ(microphone->queue().pop(out, 4, &end), 2);
    EXPECT_EQ(out[0], 0.5f);
    ASSERT_EQ(microphone->queue().pop(out, 4, &end), 1);
    EXPECT_EQ(out[0], 0.25f);
}

TEST_F(MicrophoneTest, AFailedReopenLeavesTheMicrophoneSilentAndFailed) {
    auto microphone = opened("usb-mic");
    av::render({{{0.5f}}, 0, true, 1, true});
    av::failStart(true);
    av::postConfigurationChange();
    // The reopen failed at engine start, after the old engine was already torn down.
    EXPECT_EQ(microphone->status(), kReopenFailed);
    expectNothingRunning();
    av::failStart(false);
    EXPECT_EQ(av::postConfigurationChange(), 0u);  // nothing left to notice a change
    // Letting the engine start again does not revive the microphone: its status stays failed.
    EXPECT_EQ(microphone->status(), kReopenFailed);
}

TEST_F(MicrophoneTest, AChangeAfterCloseOrForAnotherEngineDoesNothing) {
    // Two microphones on the default input, each with its own engine and observer.
    auto first = opened();
    auto second = opened();
    first->stop();
    EXPECT_EQ(av::postConfigurationChange(), 1u);  // only the second's engine runs
    ASSERT_EQ(av::engines().size(), 1u);
    // The closed first microphone ignored the notice rather than failing a reopen.
    EXPECT_EQ(first->status(), 0);
    second->stop();
    expectNothingRunning();
}

// Configuration changes posted from several threads while the JVM closes the microphone: after
// the close nothing runs and nothing observes, whoever won each race.
TEST_F(MicrophoneTest, ConfigurationChangesRacingCloseLeaveNothingRunning) {
    for (int round = 0; round < 1000; ++round) {
        auto microphone = opened();
        std::atomic<bool> go = false;
        // Both threads spin until go is set, so that their work races stop() below.
        std::thread poster([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 3; ++i) av::postConfigurationChange();
        });
        std::thread renderer([&] {
            while (!go) std::this_thread::yield();
            av::render({{{0.1f, 0.2f}}, 0, true, 5, true});
        });
        go = true;
        // Yielding on even rounds lets the other threads start first, varying who wins.
        if (round % 2 == 0) std::this_thread::yield();
        microphone->stop();
        poster.join();
        renderer.join();
        ASSERT_TRUE(av::engines().empty()) << "round " << round;
        ASSERT_EQ(center().observerCount(), observersBefore) << "round " << round;
        // A handler that lost the race to stop() found the microphone closed and never reopened,
        // so the status stays 0.
        ASSERT_EQ(microphone->status(), 0);
    }
}

}  // namespace
}  // namespace tessel::capture
