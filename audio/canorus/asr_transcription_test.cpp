// The transcription entry: the checks, the short path's padding and result, the progress
// session of long inputs and the serialisation with clean-up.

#include <gtest/gtest.h>

#include <thread>

#include "audio/canorus/asr_error.h"
#include "audio/canorus/asr_manager.h"
#include "audio/canorus/testing/decoding_test_models.h"
#include "base/mutex.h"
#include "platform/foundation/tasks.h"

namespace {

using namespace tessel::canorus;
using coreml::control::JointStep;
using testsupport::InferenceRig;
using testsupport::JointView;

// The token id that the rig's joint answers when it emits nothing.
constexpr std::int32_t blank = 8192;

class Transcription : public ::testing::Test {
protected:
    // Waits for detached tasks both before and after each test.
    void SetUp() override { foundation::waitForDetached(); }
    void TearDown() override { foundation::waitForDetached(); }
    InferenceRig rig_;
};

TEST_F(Transcription, ShortInputsArePaddedToTheGridAndTheWindow) {
    struct Case {
        std::int64_t samples;
        std::int64_t actualLength;  // what the preprocessor is told
        std::int64_t frames;        // what the decoder is told
    };
    // With 1280 samples per frame, 4800 samples round to 5120, which is 4 frames. 238081 samples
    // round to 239360, which is 187 frames. 239361 is kept as it is, and its 188 frames come from
    // ceil(239361 / 1280). 240000 is already one full window.
    const Case cases[] = {{4800, 5120, 4},
                          {238081, 239360, 187},
                          {239361, 239361, 188},  // rounding up would pass one window
                          {240000, 240000, 188}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        std::int64_t lastFrame = -1;
        rig_.answer([&](const JointView& view) {
            lastFrame = view.frame;
            return JointStep{blank, 1.0f, 1};
        });
        const std::size_t before = rig_.preprocessorCalls->calls().size();
        TdtDecoderState state = TdtDecoderState::make(2);
        const std::vector<float> samples(std::size_t(c.samples), 0.001f);  // too quiet to retry
        ASRResult result = rig_.manager->transcribe(samples, state);

        const auto calls = rig_.preprocessorCalls->calls();
        ASSERT_EQ(calls.size(), before + 1);  // quiet enough for no recovery
        EXPECT_EQ(calls.back().audioLength, c.actualLength);
        // The preprocessor always sees the full 240000-sample window: the input followed by zeros.
        ASSERT_EQ(calls.back().signal.size(), 240000u);
        for (std::size_t i = 0; i < 240000; ++i)
            ASSERT_EQ(calls.back().signal[i], std::int64_t(i) < c.samples ? 0.001f : 0.0f) << i;
        // The last frame the joint is asked about is one less than the frame count the decoder is
        // told.
        EXPECT_EQ(lastFrame, c.frames - 1);
        EXPECT_EQ(result.duration, double(c.samples) / 16000.0);
        EXPECT_EQ(result.text, "");
        // An empty transcript gets the lowest confidence, 0.1.
        EXPECT_EQ(result.confidence, 0.1f);
        ASSERT_TRUE(result.tokenTimings);
        EXPECT_TRUE(result.tokenTimings->empty());
        EXPECT_GE(result.processingTime, 0.0);
    }
    // Short inputs leave the progress session that creation opened as it was.
    auto stream = rig_.manager->progressEmitter()->ensureSession();
    // The only pending value is the initial 0.0 from when the session was opened at creation,
    // which shows the short inputs reported no progress.
    EXPECT_EQ(stream->pending(), std::deque<double>{0.0});
    EXPECT_TRUE(rig_.manager->progressEmitter()->isActive());
}

// Each frame is 1280 / 16000 = 0.08 s. The confidence 0.8 is the mean of 0.9 and 0.7. The word
// marker at the start of the first piece leaves no space at the front of "kako".
TEST_F(Transcription, DecodedTokensBecomeTheResultAndTheStateMoves) {
    // Tokens 200 ("▁ka") at frame 2 and 3576 ("ko") at frame 5.
    rig_.answer([](const JointView& view) {
        if (view.frame == 2) return JointStep{200, 0.9f, 1};
        if (view.frame == 5) return JointStep{3576, 0.7f, 1};
        return JointStep{blank, 1.0f, 1};
    });
    TdtDecoderState state = TdtDecoderState::make(2);
    ASRResult result = rig_.manager->transcribe(std::vector<float>(16000, 0.0f), state);
    EXPECT_EQ(result.text, "kako");
    ASSERT_TRUE(result.tokenTimings);
    ASSERT_EQ(result.tokenTimings->size(), 2u);
    EXPECT_EQ((*result.tokenTimings)[0].tokenId, 200);
    EXPECT_EQ((*result.tokenTimings)[0].startTime, 0.08);  // frame 2 less the emission delay
    EXPECT_EQ((*result.tokenTimings)[1].tokenId, 3576);
    EXPECT_FLOAT_EQ(result.confidence, 0.8f);
    EXPECT_EQ(result.duration, 1.0);
    EXPECT_FALSE(result.performanceMetrics);
    EXPECT_FALSE(result.ctcDetectedTerms);
    EXPECT_FALSE(result.ctcAppliedTerms);
    EXPECT_EQ(state.lastToken, 3576);
}

// 4799 samples is one sample short of 300 ms at 16 kHz. Neither rejected call reaches the
// preprocessor. After cleanup(), the recogniser reports "not initialized" again.
TEST_F(Transcription, AvailabilityIsCheckedBeforeLength) {
    auto description = [](const std::function<void()>& fn) -> std::string {
        try {
            fn();
        } catch (const ASRError& error) {
            return error.description();
        }
        return "no error";
    };
    TdtDecoderState state = TdtDecoderState::make(2);
    AsrManager empty;
    EXPECT_EQ(description([&] { empty.transcribe(std::vector<float>(10), state); }),
              "AsrManager not initialized. Call initialize() first.");
    EXPECT_EQ(description([&] { rig_.manager->transcribe(std::vector<float>(4799), state); }),
              "Invalid audio data provided. Must be at least 300ms of 16kHz audio.");
    EXPECT_TRUE(rig_.preprocessorCalls->calls().empty());
    rig_.manager->cleanup();
    EXPECT_EQ(description([&] { rig_.manager->transcribe(std::vector<float>(10), state); }),
              "AsrManager not initialized. Call initialize() first.");
}

// The joint blocks until release is set, and cleanup starts while the transcription is inside it.
// cleanedAfterRelease can only be true if cleanup() returned after the release, which means it
// waited for the transcription's lock.
TEST_F(Transcription, CleanupWaitsForARunningTranscription) {
    tessel::Mutex mutex;
    tessel::CondVar changed;
    bool inJoint = false, release = false;
    rig_.answer([&](const JointView&) {
        tessel::MutexLock lock(mutex);
        inJoint = true;
        changed.signalAll();
        while (!release) changed.wait(mutex);
        return JointStep{blank, 1.0f, 4};
    });
    bool transcribed = false, cleanedAfterRelease = false;
    std::thread transcription([&] {
        TdtDecoderState state = TdtDecoderState::make(2);
        rig_.manager->transcribe(std::vector<float>(16000, 0.0f), state);
        transcribed = true;
    });
    {
        tessel::MutexLock lock(mutex);
        while (!inJoint) changed.wait(mutex);
    }
    std::thread cleanup([&] {
        rig_.manager->cleanup();
        tessel::MutexLock lock(mutex);
        cleanedAfterRelease = release;
    });
    // Gives a clean-up that did not wait the time to overtake the transcription.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        tessel::MutexLock lock(mutex);
        release = true;
    }
    // Wakes the joint after setting release under the lock, so its wait loop sees the new value.
    changed.signalAll();
    transcription.join();
    cleanup.join();
    EXPECT_TRUE(transcribed);
    EXPECT_TRUE(cleanedAfterRelease);
    EXPECT_FALSE(rig_.manager->isAvailable());
}

}  // namespace
