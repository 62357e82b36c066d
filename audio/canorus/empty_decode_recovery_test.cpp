// Empty-decode recovery on scripted models whose joint answers by the lengths each decode was
// told, so that every length policy can be made to succeed or fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "audio/canorus/asr_error.h"
#include "audio/canorus/asr_manager.h"
#include "audio/canorus/empty_decode_recovery.h"
#include "audio/canorus/testing/decoding_test_models.h"
#include "platform/coreml/control.h"
#include "platform/foundation/log_control.h"
#include "platform/foundation/tasks.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"  // cases name what they change

namespace {

using namespace tessel::canorus;
using coreml::control::JointStep;
using testsupport::JointView;

// The token id the scripted joint returns when a decode should emit nothing. Each decode also
// primes the decoder with it, so decodes() counts decodes by counting it.
constexpr std::int32_t blank = 8192;

// The cases put the 2 s floor at 32000 samples and the RMS floor between 0.002 and 0.004. Only the
// first min(samples, actualLength) samples are measured, so padding past the actual length can
// make a window neither audible nor silent.
TEST(EmptyDecodeRecovery, WhichSamplesMayBeRetried) {
    auto constant = [](std::size_t count, float value) { return std::vector<float>(count, value); };
    // Loud only in its first 40000 samples, exactly the actual length given below, so the measured
    // RMS is 0.25 even though 200000 silent padding samples follow.
    std::vector<float> loudThenSilent = constant(240000, 0);
    std::fill_n(loudThenSilent.begin(), 40000, 0.25f);
    std::vector<float> silentThenLoud = constant(240000, 0.5f);
    std::fill_n(silentThenLoud.begin(), 40000, 0.0f);
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::int64_t actualLength;
        bool expected;
    };
    const Case cases[] = {
        {"31999 loud samples", constant(31999, 0.25f), 31999, false},
        {"actual length below 2 s", constant(240000, 0.25f), 31999, false},
        {"32000 at 0.004", constant(32000, 0.004f), 32000, true},
        {"32000 at 0.002", constant(32000, 0.002f), 32000, false},
        {"negative samples count alike", constant(32000, -0.004f), 32000, true},
        {"loud audio, silent padding", loudThenSilent, 40000, true},
        {"silent audio, loud padding", silentThenLoud, 40000, false},
        {"actual length beyond the samples", constant(32000, 0.01f), 500000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shouldRecoverEmptyDecode(c.samples, c.actualLength), c.expected) << c.name;
}

// The 0.7 floor is inclusive: 0.75 and 0.75 average 0.75 and pass, while 0.75 and 0.625 average
// 0.6875 and fail. A single token fails however confident it is, and tokens with no confidences
// fail.
TEST(EmptyDecodeRecovery, WhichRetriesAreCredible) {
    auto hypothesis = [](std::vector<float> confidences, std::size_t tokens) {
        TdtHypothesis h;
        h.ySequence.assign(tokens, 5);
        h.tokenConfidences = std::move(confidences);
        return h;
    };
    EXPECT_FALSE(recoveryIsCredible(hypothesis({}, 0)));
    EXPECT_FALSE(recoveryIsCredible(hypothesis({0.99f}, 1)));
    EXPECT_TRUE(recoveryIsCredible(hypothesis({0.75f, 0.75f}, 2)));
    EXPECT_FALSE(recoveryIsCredible(hypothesis({0.75f, 0.625f}, 2)));
    EXPECT_TRUE(recoveryIsCredible(hypothesis({0.7f, 0.7f, 0.7f}, 3)));
    EXPECT_FALSE(recoveryIsCredible(hypothesis({}, 3)));
}

// The decode a joint call belongs to, told by the lengths its encoder frame carries, for a
// window of 64000 actual samples (trimmed to 60160).
std::string policyOf(const JointView& view) {
    // Keys are (audio length, mel length) pairs. preprocessorFull+trimmedTail carries the same
    // pair as preprocessorFull, so both get the same answers, and any pair not listed maps to
    // unknown, which answer() treats as all blanks.
    const std::map<std::pair<double, double>, std::string> keys = {
        {{64000, 401}, "actual"},
        {{64000, 1501}, "encoderFull"},
        {{240000, 1501}, "preprocessorFull"},  // also preprocessorFull+trimmedTail
        {{60160, 377}, "trimmedTail"},
        {{60160, 1501}, "encoderFull+trimmedTail"},
    };
    auto found = keys.find({view.audioLength, view.melLength});
    return found == keys.end() ? "unknown" : found->second;
}

class Recovery : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::waitForDetached();
        foundation::logcontrol::clear();
    }
    void TearDown() override { foundation::waitForDetached(); }

    // Tokens at frames 2 and 5 with the given confidences for the decodes of `policy`.
    using Answers = std::map<std::string, std::vector<JointStep>>;
    // Installs a joint that answers per policy: the first step at frame 2 and the second at frame
    // 5. Everywhere else it gives blank with confidence 1 and duration bin 1, as it also does for
    // policies absent from the map.
    void answer(Answers answers) {
        rig_.answer([answers](const JointView& view) {
            auto found = answers.find(policyOf(view));
            if (found == answers.end()) return JointStep{blank, 1.0f, 1};
            const std::vector<JointStep>& steps = found->second;
            if (view.frame == 2 && steps.size() > 0) return steps[0];
            if (view.frame == 5 && steps.size() > 1) return steps[1];
            return JointStep{blank, 1.0f, 1};
        });
    }
    // Keeps only info entries in the ASR category, which is where the recovery's success line is
    // logged.
    std::vector<std::string> infoLines() const {
        std::vector<std::string> lines;
        for (const auto& entry : foundation::logcontrol::entries())
            if (entry.category == "ASR" && entry.type == foundation::OSLogType::info)
                lines.push_back(entry.message);
        return lines;
    }
    // Every decode primes the decoder with one blank.
    std::size_t decodes() const {
        auto tokens = rig_.decoderTokens->tokens();
        return std::size_t(std::count(tokens.begin(), tokens.end(), blank));
    }

    // Every call is the last chunk, with originalLength equal to the actual length. emitAfter,
    // when set, goes in as emitTokensAfterGlobalFrame, so tokens at earlier frames come back as
    // suppressed.
    AsrManager::InferenceResult recover(const std::vector<float>& samples, std::int64_t actual,
                                        TdtDecoderState& state,
                                        std::optional<std::int64_t> emitAfter = std::nullopt) {
        return rig_.manager->runInferenceRecoveringEmptyDecode(
            {.samples = samples,
             .originalLength = actual,
             .isLastChunk = true,
             .emitTokensAfterGlobalFrame = emitAfter},
            actual, state);
    }

    // A 240000-sample window whose first `actual` samples sit at 0.1, well above the RMS floor,
    // and whose rest is silent padding.
    static std::vector<float> speech(std::int64_t actual) {
        std::vector<float> samples(240000, 0.0f);
        std::fill_n(samples.begin(), actual, 0.1f);
        return samples;
    }

    testsupport::InferenceRig rig_;
};

// encoderFull emits nothing and preprocessorFull emits one token, so neither is credible.
// trimmedTail's two tokens average 0.75 and win, and encoderFull+trimmedTail is never decoded.
TEST_F(Recovery, TheFirstCredibleRetryWins) {
    answer({{"preprocessorFull", {{40, 0.99f, 1}}},
            {"trimmedTail", {{41, 0.75f, 1}, {42, 0.75f, 2}}},
            {"encoderFull+trimmedTail", {{43, 0.9f, 1}, {44, 0.9f, 1}}}});
    TdtDecoderState state = TdtDecoderState::make(2);
    const auto firstArrays = state.hiddenState;
    auto result = recover(speech(64000), 64000, state);
    EXPECT_EQ(result.hypothesis.ySequence, (std::vector<std::int64_t>{41, 42}));
    EXPECT_EQ(result.hypothesis.timestamps, (std::vector<std::int64_t>{2, 5}));
    EXPECT_EQ(result.encoderSequenceLength, 48);  // the trimmed decode's: ceil(377 / 8)
    EXPECT_EQ(decodes(), 4u);                     // actual, encoderFull, preprocessorFull, trimmed
    EXPECT_EQ(state.lastToken, 42);
    EXPECT_NE(state.hiddenState, firstArrays);    // the retry's own copy
    EXPECT_EQ(state.hiddenState->value(0), 3.0);  // priming and two tokens from zero
    EXPECT_EQ(infoLines(),
              std::vector<std::string>{"Empty decode of 4.0 s of speech recovered with the "
                                       "trimmedTail length policy (#909): 2 tokens"});
}

// encoderFull's two tokens average 0.6875, and preprocessorFull's single token fails the two-token
// rule. So all five retries run, and the first decode's result and state come back untouched.
TEST_F(Recovery, WhenNoRetryIsCredibleTheEmptyFirstStands) {
    answer({{"encoderFull", {{40, 0.75f, 1}, {41, 0.625f, 1}}},
            {"preprocessorFull", {{40, 0.99f, 1}}}});
    TdtDecoderState state = TdtDecoderState::make(2);
    const auto firstArrays = state.hiddenState;
    auto result = recover(speech(64000), 64000, state);
    EXPECT_TRUE(result.hypothesis.ySequence.empty());
    EXPECT_EQ(result.encoderSequenceLength, 51);  // the first decode's: ceil(401 / 8)
    // The first decode plus one for each of the five policies.
    EXPECT_EQ(decodes(), 6u);
    EXPECT_EQ(state.hiddenState, firstArrays);
    EXPECT_EQ(state.hiddenState->value(0), 1.0);  // the first decode's priming only
    EXPECT_FALSE(state.lastToken);
    EXPECT_TRUE(infoLines().empty());
    EXPECT_EQ(rig_.manager->calculateConfidence(0, true, {}), 0.1f);
}

// Each case stops after the first decode. The suppressed token counts as output, under 2 s fails
// the length floor, and silence fails the RMS floor; the encoderFull answers would be credible if
// a retry ran.
TEST_F(Recovery, NoRetryWithoutAReason) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::int64_t actual;
        std::optional<std::int64_t> emitAfter;
        Answers answers;
        std::size_t suppressed;
    };
    const Case cases[] = {
        {"first decode suppressed tokens",
         speech(64000),
         64000,
         10,
         {{"actual", {{40, 0.9f, 1}}}, {"encoderFull", {{41, 0.9f, 1}, {42, 0.9f, 1}}}},
         1},
        {"under 2 s",
         speech(31999),
         31999,
         std::nullopt,
         {{"encoderFull", {{41, 0.9f, 1}, {42, 0.9f, 1}}}},
         0},
        {"silence",
         std::vector<float>(240000, 0.0f),
         64000,
         std::nullopt,
         {{"encoderFull", {{41, 0.9f, 1}, {42, 0.9f, 1}}}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so that decodes() counts only this case's decodes.
        rig_.decoderTokens->clear();
        answer(c.answers);
        TdtDecoderState state = TdtDecoderState::make(2);
        auto result = recover(c.samples, c.actual, state, c.emitAfter);
        EXPECT_TRUE(result.hypothesis.ySequence.empty());
        EXPECT_EQ(result.hypothesis.suppressedTokens.size(), c.suppressed);
        EXPECT_EQ(decodes(), 1u);
    }
}

// encoderFull decodes to nothing, then preprocessorFull throws on its duration bin. The error
// leaves the loop at once, and the caller's state keeps its arrays because the retry ran on a copy
// of the snapshot.
TEST_F(Recovery, AFailingRetryEndsTheCall) {
    answer({{"preprocessorFull", {{40, 0.9f, 9}}},  // a duration bin out of range
            {"trimmedTail", {{41, 0.9f, 1}, {42, 0.9f, 1}}}});
    TdtDecoderState state = TdtDecoderState::make(2);
    const auto firstArrays = state.hiddenState;
    try {
        recover(speech(64000), 64000, state);
        ADD_FAILURE() << "no failure";
    } catch (const ASRError& e) {
        EXPECT_EQ(e.message(), "Duration bin index out of range: 9");
    }
    EXPECT_EQ(decodes(), 3u);  // trimmedTail was never tried
    EXPECT_EQ(state.hiddenState, firstArrays);
    EXPECT_FALSE(state.lastToken);

    // A snapshot that cannot be made fails the call before anything is decoded.
    rig_.decoderTokens->clear();
    // Fails the next array creation, which here is the snapshot copy made before the first decode.
    coreml::control::failNextArrayCreations(1);
    EXPECT_THROW(recover(speech(64000), 64000, state), coreml::Error);
    // Reset so the failure cannot reach later array creations.
    coreml::control::failNextArrayCreations(0);
    EXPECT_EQ(decodes(), 0u);
}

}  // namespace
