/*
 * Tests the TDT decode against scripted models loaded through the real model loader. A recording
 * decoder notes each token it is fed, and a scripted joint answers per frame with token,
 * probability and duration bin, repeating a frame's last answer once its list is used up. Because
 * frame t of the encoder output carries t in its first element, the joint's input reveals which
 * frame was asked. Fixed cases check start frames, early returns, the caps, suppression, the
 * flush, the hand-over, failures and cancellation; a differential test then compares a thousand
 * random scripts with a plain reference loop.
 */
#include "audio/canorus/tdt_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "audio/canorus/asr_error.h"
#include "audio/canorus/testing/decoding_test_models.h"
#include "audio/canorus/testing/test_support.h"
#include "platform/coreml/control.h"
#include "platform/coreml/scripted_kinds.h"
#include "platform/foundation/tasks.h"

// Cases name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace tessel::canorus;
using coreml::MLModel;
using coreml::MLMultiArray;
using coreml::MLMultiArrayDataType;
using coreml::control::JointScript;
using coreml::control::JointStep;
using Tokens = std::vector<std::int64_t>;

// Matches TdtConfig's default blankId, which every fixed case keeps.
constexpr std::int32_t blank = 8192;

// An encoder output [1, hidden, frames] whose frame t holds t in its first element.
std::shared_ptr<MLMultiArray> frameIndexOutput(std::int64_t frames, std::int64_t hidden = 1024) {
    auto array = MLMultiArray::make({1, hidden, frames}, MLMultiArrayDataType::float32);
    // In this [1, hidden, frames] layout linear index t is element [0, 0, t], so each frame's
    // first hidden value is its own index.
    for (std::int64_t t = 0; t < frames; ++t) array->setValue(t, double(t));
    return array;
}

// One decode's arguments, with the defaults most cases use: a 20-frame window, zero context and
// offset, a window that is not the last, and the default config.
struct Call {
    std::int64_t encoderLength = 20;
    std::int64_t actualFrames = 20;
    std::int64_t context = 0;
    bool isLastChunk = false;
    std::int64_t offset = 0;
    std::optional<std::int64_t> emitAfter;
    std::optional<std::int64_t> override_;
    std::int64_t frames = 20;  // time extent of the encoder output
    std::int64_t hidden = 1024;
    std::int64_t outputHidden = 0;  // the encoder output's hidden size when not `hidden`
    TdtConfig tdt;
    const std::set<std::int64_t>* punctuation = nullptr;
};

// A scripted joint and a recording decoder, loaded through the real loader.
class Decoding : public ::testing::Test {
protected:
    void SetUp() override {
        decoderCalls_ = coreml::control::registerRecordingDecoder("tdt_test_decoder");
        coreml::control::writeScriptedModel(scratch_.path() / "Decoder.mlmodelc",
                                            "tdt_test_decoder", "decoder");
        coreml::control::writeScriptedModel(scratch_.path() / "Joint.mlmodelc", "tdt_test_joint",
                                            "joint");
        decoder_ = MLModel::load(scratch_.path() / "Decoder.mlmodelc", {});
    }
    void TearDown() override {
        coreml::control::unregisterKind("tdt_test_decoder");
        coreml::control::unregisterKind("tdt_test_joint");
    }

    // Each case registers the joint anew with its script, clears the decoder's record and reloads
    // the joint, so calls are counted per case.
    void script(JointScript script) {
        jointCalls_ = coreml::control::registerScriptedJoint("tdt_test_joint", std::move(script));
        decoderCalls_->clear();
        joint_ = MLModel::load(scratch_.path() / "Joint.mlmodelc", {});
    }

    TdtHypothesis decode(TdtDecoderState& state, const Call& call) {
        TdtDecoderV3 decoder;
        decoder.config.tdtConfig = call.tdt;
        decoder.config.encoderHiddenSize = call.hidden;
        // A fresh TdtDecoderV3 per call, so only tdtConfig and encoderHiddenSize differ from
        // defaults; outputHidden lets the array's hidden size differ from the configured one.
        return decoder.decodeWithTimings(
            frameIndexOutput(call.frames, call.outputHidden ? call.outputHidden : call.hidden),
            call.encoderLength, call.actualFrames, *decoder_, *joint_, state, call.context,
            call.isLastChunk, call.offset, std::nullopt, nullptr, call.punctuation, call.emitAfter,
            call.override_);
    }

    // The frames the joint was asked about, in order.
    Tokens jointFrames() const {
        Tokens frames;
        for (const auto& call : jointCalls_->calls())
            frames.push_back(std::int64_t(call.at("encoder_step").values[0]));
        return frames;
    }
    // The tokens fed to the decoder, in order.
    Tokens decoderTokens() const {
        Tokens tokens;
        for (const auto& call : decoderCalls_->calls())
            tokens.push_back(std::int64_t(call.at("targets").values[0]));
        return tokens;
    }

    testsupport::ScratchFolder scratch_;
    std::shared_ptr<coreml::control::Recording> decoderCalls_, jointCalls_;
    std::shared_ptr<MLModel> decoder_, joint_;
};

TEST_F(Decoding, EarlyReturnsLeaveTheStateUntouched) {
    script({.otherwise = {17, 0.9f, 1}});
    struct Case {
        const char* name;
        Call call;
    };
    // Each case ends early: the first two by length, the third because it starts at max(0, 3 + 10)
    // = 13 with L = 10, the fourth at 9 with L = 8.
    const Case cases[] = {
        {"encoder length 1", {.encoderLength = 1}},
        {"encoder length 0", {.encoderLength = 0}},
        {"start at L", {.actualFrames = 10, .context = 10}},
        {"override past L", {.encoderLength = 8, .override_ = 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TdtDecoderState state = TdtDecoderState::make(2);
        // A timeJump and a marked hidden value that must survive untouched.
        state.timeJump = 3;
        auto hidden = state.hiddenState;
        hidden->setValue(5, 2.5);
        TdtHypothesis hypothesis = decode(state, c.call);
        EXPECT_TRUE(hypothesis.ySequence.empty());
        EXPECT_TRUE(hypothesis.suppressedTokens.empty());
        EXPECT_EQ(hypothesis.score, 0);
        EXPECT_FALSE(hypothesis.lastToken);
        ASSERT_TRUE(hypothesis.decState);
        EXPECT_EQ(hypothesis.decState->hiddenState, hidden);
        EXPECT_EQ(state.hiddenState, hidden);
        EXPECT_EQ(hidden->value(5), 2.5);
        EXPECT_EQ(state.timeJump, 3);
        EXPECT_FALSE(state.predictorOutput);
    }
    // No model ran for any case, priming included.
    EXPECT_TRUE(jointCalls_->calls().empty());
    EXPECT_TRUE(decoderCalls_->calls().empty());
}

TEST_F(Decoding, StartFrame) {
    struct Case {
        std::optional<std::int64_t> timeJump, override_;
        std::int64_t context, first;
    };
    // Each row is timeJump, override, adjustment and expected first frame; -3 with 0 clamps to 0,
    // and an override wins over both timeJump and adjustment.
    const Case cases[] = {
        {0, std::nullopt, 0, 25}, {-3, std::nullopt, 0, 0},  {std::nullopt, std::nullopt, 7, 7},
        {4, std::nullopt, 3, 7},  {-10, std::nullopt, 2, 0}, {0, std::nullopt, 2, 2},
        {0, 12, 0, 12},           {std::nullopt, 0, 5, 0},
    };
    for (const Case& c : cases) {
        // An all-blank joint, so only the first frame asked matters.
        script({.otherwise = {blank, 1.0f, 1}});
        TdtDecoderState state = TdtDecoderState::make(2);
        state.timeJump = c.timeJump;
        decode(state, {.encoderLength = 40,
                       .actualFrames = 40,
                       .context = c.context,
                       .override_ = c.override_,
                       .frames = 40});
        ASSERT_FALSE(jointFrames().empty());
        EXPECT_EQ(jointFrames().front(), c.first);
    }
}

TEST_F(Decoding, AnAlwaysBlankModelAdvancesOneFramePerStep) {
    // Duration bin 0 maps to 0 frames, yet a blank still moves one frame: 20 joint steps over
    // frames 0 to 19, ending at 20 with timeJump 0.
    script({.otherwise = {blank, 1.0f, 0}});
    TdtDecoderState state = TdtDecoderState::make(2);
    TdtHypothesis hypothesis = decode(state, {});
    EXPECT_TRUE(hypothesis.ySequence.empty());
    EXPECT_EQ(jointFrames().size(), 20u);
    EXPECT_EQ(jointFrames().back(), 19);
    EXPECT_EQ(decoderTokens(), Tokens{blank});  // priming only
    EXPECT_EQ(state.timeJump, 0);
    EXPECT_FALSE(state.lastToken);
    EXPECT_FALSE(hypothesis.lastToken);
    EXPECT_FALSE(state.predictorOutput);
    EXPECT_EQ(state.hiddenState->value(0), 1.0);  // the priming step's state, in place
}

TEST_F(Decoding, ATokenAtTheLastFrameIsLeftToTheFlush) {
    for (bool isLastChunk : {false, true}) {
        SCOPED_TRACE(isLastChunk);
        JointScript s{.otherwise = {blank, 1.0f, 1}};
        // Frame 19's first answer has duration 1, so its next frame 20 reaches L and the main loop
        // drops it; the second answer comes in the flush's first step, and the blank repeats
        // after.
        s.frames[19] = {{42, 0.8f, 1}, {42, 0.7f, 1}, {blank, 1.0f, 1}};
        script(s);
        TdtDecoderState state = TdtDecoderState::make(2);
        TdtHypothesis hypothesis = decode(state, {.isLastChunk = isLastChunk, .offset = 300});
        if (!isLastChunk) {
            EXPECT_TRUE(hypothesis.ySequence.empty());
            EXPECT_EQ(state.timeJump, 0);
            continue;
        }
        // Only a last window flushes: the token gets window frame 19 plus offset 300, and the
        // confidence of the second answer, 0.7.
        EXPECT_EQ(hypothesis.ySequence, Tokens{42});
        EXPECT_EQ(hypothesis.timestamps, Tokens{319});
        EXPECT_EQ(hypothesis.tokenDurations, Tokens{1});
        EXPECT_EQ(hypothesis.tokenConfidences, std::vector<float>{0.7f});
        EXPECT_EQ(hypothesis.lastToken, 42);
        EXPECT_EQ(state.lastToken, 42);
        EXPECT_FALSE(state.timeJump);
        EXPECT_FALSE(state.predictorOutput);
        // Main loop 0..19, then the flush: 19 (the token), 19, 18, 19, 19, 18 (five blanks).
        Tokens frames = jointFrames();
        EXPECT_EQ(Tokens(frames.begin() + 20, frames.end()), (Tokens{19, 19, 18, 19, 19, 18}));
        EXPECT_EQ(decoderTokens(), (Tokens{blank, 42}));
    }
}

TEST_F(Decoding, TheSameTokenTwicePerFrameUntilTheCap) {
    // Token 5 with duration 0 everywhere: frame f emits once at 0 frames and once raised to 1, so
    // 150 tokens span frames 0 to 74 with durations 0, 1, 0, 1, ...
    script({.otherwise = {5, 0.5f, 0}});
    TdtDecoderState state = TdtDecoderState::make(2);
    TdtHypothesis hypothesis =
        decode(state, {.encoderLength = 100, .actualFrames = 100, .frames = 100});
    ASSERT_EQ(hypothesis.ySequence.size(), 150u);
    for (std::size_t i = 0; i < 150; ++i) {
        EXPECT_EQ(hypothesis.timestamps[i], std::int64_t(i / 2));
        EXPECT_EQ(hypothesis.tokenDurations[i], std::int64_t(i % 2));
    }
    // Score 150 × 0.5.
    EXPECT_FLOAT_EQ(hypothesis.score, 75.0f);
    // Priming plus 150 tokens; the 151st joint answer, at frame 75, is dropped by the cap and
    // leaves timeJump 75 - 100.
    EXPECT_EQ(decoderTokens().size(), 151u);
    EXPECT_EQ(jointFrames().size(), 151u);  // the 151st answer ends the loop
    EXPECT_EQ(state.timeJump, 75 - 100);
    EXPECT_EQ(state.lastToken, 5);
}

TEST_F(Decoding, EarlyTokensAreSuppressedButStillFeedTheDecoderAndCount) {
    JointScript s{.otherwise = {blank, 1.0f, 1}};
    // Tokens at frames 2 and 5 with bin 1 (1 frame) and at 12 with bin 2 (2 frames); offset 90
    // puts them at 92, 95 and 102 against a threshold of 100.
    s.frames[2] = {{11, 0.9f, 1}};
    s.frames[5] = {{12, 0.8f, 1}};
    s.frames[12] = {{13, 0.7f, 2}};
    for (std::int64_t cap : {150, 2}) {
        SCOPED_TRACE(cap);
        script(s);
        TdtDecoderState state = TdtDecoderState::make(2);
        Call call{.offset = 90, .emitAfter = 100};
        // A cap of 2 is reached by the two suppressed tokens alone.
        call.tdt.maxTokensPerChunk = cap;
        TdtHypothesis hypothesis = decode(state, call);
        EXPECT_EQ(hypothesis.suppressedTokens, (Tokens{11, 12}));
        EXPECT_EQ(hypothesis.suppressedTimestamps, (Tokens{92, 95}));
        if (cap == 150) {
            EXPECT_EQ(hypothesis.ySequence, Tokens{13});
            EXPECT_EQ(hypothesis.timestamps, Tokens{102});
            EXPECT_EQ(hypothesis.tokenDurations, Tokens{2});
            EXPECT_FLOAT_EQ(hypothesis.score, 0.7f);
            EXPECT_EQ(decoderTokens(), (Tokens{blank, 11, 12, 13}));
            EXPECT_EQ(state.lastToken, 13);
        } else {
            EXPECT_TRUE(hypothesis.ySequence.empty());  // the third token hits the cap
            EXPECT_EQ(decoderTokens(), (Tokens{blank, 11, 12}));
            EXPECT_EQ(state.lastToken, 12);
            // The cap stops the loop at 12 + 2 = 14, giving timeJump -6.
            EXPECT_EQ(state.timeJump, 14 - 20);
        }
    }
}

TEST_F(Decoding, FlushLengths) {
    struct Case {
        const char* name;
        JointStep flushAnswer;
        std::size_t flushSteps, tokens;
    };
    const Case cases[] = {
        {"blanks", {blank, 1.0f, 1}, 5, 0},
        {"tokens", {9, 0.6f, 1}, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JointScript s{.otherwise = {blank, 1.0f, 1}};
        // Each of frames 0 to 2 answers blank in the main loop, then the case's answer for every
        // later visit.
        for (std::int64_t frame = 0; frame < 3; ++frame)
            s.frames[frame] = {{blank, 1.0f, 1}, c.flushAnswer};
        script(s);
        TdtDecoderState state = TdtDecoderState::make(2);
        // L = 3: the main loop ends at 3 and the flush asks frames 2, 2, 1, 2, ... Blanks stop
        // after five steps, and tokens run all ten of maxSymbolsPerStep, each stamped at min(t, 2)
        // = 2.
        TdtHypothesis hypothesis = decode(
            state, {.encoderLength = 3, .actualFrames = 3, .isLastChunk = true, .frames = 3});
        EXPECT_EQ(jointFrames().size(), 3 + c.flushSteps);
        EXPECT_EQ(hypothesis.ySequence.size(), c.tokens);
        EXPECT_EQ(hypothesis.timestamps, Tokens(c.tokens, 2));
        EXPECT_EQ(decoderTokens().size(), 1 + c.tokens);
        EXPECT_FALSE(state.predictorOutput);
        EXPECT_FALSE(state.timeJump);
    }
}

TEST_F(Decoding, HandOverToTheState) {
    JointScript s{.otherwise = {blank, 1.0f, 1}};
    // Token 21 at frame 3 with bin 2 jumps to frame 5.
    s.frames[3] = {{21, 0.9f, 2}};
    s.frames[18] = {{blank, 1.0f, 4}};  // runs 2 frames past the window
    script(s);
    TdtDecoderState state = TdtDecoderState::make(2);
    const auto hidden = state.hiddenState;
    TdtHypothesis hypothesis = decode(state, {});
    EXPECT_EQ(hypothesis.ySequence, Tokens{21});
    EXPECT_EQ(state.timeJump, 2);
    EXPECT_EQ(state.lastToken, 21);
    EXPECT_FALSE(state.predictorOutput);  // a primed decode keeps no decoder output
    EXPECT_EQ(state.hiddenState, hidden);
    EXPECT_EQ(hidden->value(0), 2.0);  // priming and one token
    ASSERT_TRUE(hypothesis.decState);
    EXPECT_EQ(hypothesis.decState->hiddenState, hidden);  // shares the state's arrays
    EXPECT_FALSE(hypothesis.decState->lastToken);         // as the decode began
}

TEST_F(Decoding, AContinuedStateFeedsItsLastTokenAndKeepsTheOutputUnlessPunctuation) {
    const std::set<std::int64_t> punctuation = {7883};
    // A non-punctuation token and one from the caller's set, which replaces the default set.
    for (std::int32_t final : {5, 7883}) {
        SCOPED_TRACE(final);
        JointScript s{.otherwise = {blank, 1.0f, 1}};
        s.frames[4] = {{final, 0.9f, 1}};
        script(s);
        TdtDecoderState state = TdtDecoderState::make(2);
        state.lastToken = 42;
        TdtHypothesis hypothesis = decode(state, {.punctuation = &punctuation});
        EXPECT_EQ(hypothesis.ySequence, Tokens{final});
        EXPECT_EQ(decoderTokens(), (Tokens{42, final}));  // no priming: the last token
        EXPECT_EQ(state.lastToken, final);
        if (final == 5) {
            ASSERT_TRUE(state.predictorOutput);
            // The kept cache is the decoder output for the final token 5.
            EXPECT_EQ(state.predictorOutput->value(0), 5.0);
        } else {
            EXPECT_FALSE(state.predictorOutput);
        }
    }
}

TEST_F(Decoding, StepFailuresEndTheDecode) {
    struct Case {
        const char* name;
        JointStep answer;
        Call call;
        std::string message;
    };
    // Bin 7 exceeds the five default bins. Adjustment -2 starts at -2. A 30-frame window over a
    // 20-frame output reaches frame 20 through blanks. A 512-wide output fails against the
    // configured 1024.
    const Case cases[] = {
        {"duration bin", {7, 0.9f, 7}, {}, "Duration bin index out of range: 7"},
        {"negative start",
         {blank, 1.0f, 1},
         {.context = -2},
         "Encoder frame index out of range: -2"},
        {"frames beyond the output",
         {blank, 1.0f, 1},
         {.encoderLength = 30, .actualFrames = 30},
         "Encoder frame index out of range: 20"},
        {"hidden size",
         {blank, 1.0f, 1},
         {.outputHidden = 512},
         "Encoder hidden size mismatch: [1, 512, 20], expected 1024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script({.otherwise = c.answer});
        TdtDecoderState state = TdtDecoderState::make(2);
        try {
            decode(state, c.call);
            ADD_FAILURE() << "no failure";
        } catch (const ASRError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_FALSE(state.lastToken);  // kept from entry
        EXPECT_FALSE(state.timeJump);
    }
}

// Cancellation is checked before every joint step: cancelling the task during joint call k
// ends the decode before call k + 1.
TEST(DecodingCancellation, EndsBeforeTheNextJointStep) {
    testsupport::ScratchFolder scratch;
    coreml::control::registerRecordingDecoder("cancel_decoder");
    coreml::control::writeScriptedModel(scratch.path() / "Decoder.mlmodelc", "cancel_decoder",
                                        "decoder");
    coreml::control::writeScriptedModel(scratch.path() / "Joint.mlmodelc", "cancel_joint", "joint");
    auto decoder = MLModel::load(scratch.path() / "Decoder.mlmodelc", {});
    struct Case {
        const char* where;
        int cancelAt;
        JointStep answer;
    };
    // 20 frames: blank skipping runs from call 2 on, the flush from call 21 on; tokens with
    // duration 1 keep the main loop itself going.
    const Case cases[] = {{"main loop", 3, {7, 0.9f, 1}},
                          {"blank skipping", 3, {blank, 1.0f, 1}},
                          {"flush", 21, {blank, 1.0f, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // calls counts joint calls; cancelAll during call cancelAt makes the check before the next
        // joint step throw, so exactly cancelAt calls happen.
        std::atomic<int> calls{0};
        foundation::TaskGroup<int> group;
        // Registered anew for each case, capturing that case's counter and answer, before the
        // joint is reloaded.
        testsupport::registerFunctionJoint("cancel_joint", [&](const testsupport::JointView&) {
            if (++calls == c.cancelAt) group.cancelAll();
            return c.answer;
        });
        auto joint = MLModel::load(scratch.path() / "Joint.mlmodelc", {});
        // The decode runs as a task of the group, so checkCancellation sees the group's
        // cancellation, and group.next() rethrows the task's CancellationError.
        group.addTask([&] {
            TdtDecoderState state = TdtDecoderState::make(2);
            TdtDecoderV3().decodeWithTimings(frameIndexOutput(20), 20, 20, *decoder, *joint, state,
                                             0, true, 0, std::nullopt, nullptr, nullptr,
                                             std::nullopt, std::nullopt);
            return 0;
        });
        EXPECT_THROW(group.next(), foundation::CancellationError);
        EXPECT_EQ(calls.load(), c.cancelAt);
    }
    coreml::control::unregisterKind("cancel_decoder");
    coreml::control::unregisterKind("cancel_joint");
}

// ---- The differential test: the decode against a plain reference written from the steps.

struct Scenario {
    JointScript script;
    TdtConfig tdt;
    std::int64_t frames, encoderLength, actualFrames, context, offset;
    bool isLastChunk;
    std::optional<std::int64_t> emitAfter, override_;
};

// Everything compared between decode and reference, including the models' call records; on failure
// only those records and the message are kept.
struct Outcome {
    Tokens tokens, timestamps, durations, suppressed, suppressedTimestamps;
    std::vector<float> confidences;
    std::optional<std::int64_t> lastToken, timeJump;
    Tokens jointFrames, decoderTokens;
    std::string error;  // the failure's message, empty when the decode succeeded

    bool operator==(const Outcome&) const = default;
};

// Prints an outcome on a mismatch; absent optionals show as -999.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    auto list = [&](const char* name, const auto& values) {
        out << name << "=[";
        for (auto v : values) out << v << " ";
        out << "] ";
    };
    list("tokens", o.tokens);
    list("timestamps", o.timestamps);
    list("durations", o.durations);
    list("confidences", o.confidences);
    list("suppressed", o.suppressed);
    list("joint", o.jointFrames);
    list("decoder", o.decoderTokens);
    out << "lastToken=" << o.lastToken.value_or(-999) << " timeJump=" << o.timeJump.value_or(-999)
        << " error=" << o.error;
    return out;
}

// Straight from the steps, with blanks as plain moves of the main loop (a blank never meets
// the zero-duration rule, since it always moves past the last emission frame).
Outcome reference(const Scenario& s) {
    Outcome o;
    std::map<std::int64_t, std::size_t> visits;
    // The frames the joint may be asked about: the encoder output's extent cut to the encoder
    // length, matching the view's range check.
    const std::int64_t n = std::min(s.frames, s.encoderLength);
    struct Failure {
        std::string message;
    };
    // Mirrors one joint step: the range check, the scripted answer with its last entry repeated,
    // the bin check, a confidence clamped to [0, 1] with non-finite probabilities as 0, and the
    // mapped duration.
    auto ask = [&](std::int64_t frame) {
        if (frame < 0 || frame >= n)
            throw Failure{"Encoder frame index out of range: " + std::to_string(frame)};
        o.jointFrames.push_back(frame);
        JointStep step = s.script.otherwise;
        auto found = s.script.frames.find(frame);
        if (found != s.script.frames.end() && !found->second.empty())
            step = found->second[std::min(visits[frame]++, found->second.size() - 1)];
        if (step.duration < 0 || step.duration >= std::int32_t(s.tdt.durationBins.size()))
            throw Failure{"Duration bin index out of range: " + std::to_string(step.duration)};
        float confidence = std::isfinite(step.probability)
                               ? std::min(1.0f, std::max(0.0f, step.probability))
                               : 0.0f;
        return std::tuple(std::int64_t(step.token), confidence,
                          s.tdt.durationBins[std::size_t(step.duration)]);
    };
    // Mirrors record: suppression by global frame, and every token, suppressed or not, becomes
    // lastToken and is fed to the decoder.
    auto emit = [&](std::int64_t token, std::int64_t frame, float confidence, std::int64_t d) {
        std::int64_t g = frame + s.offset;
        if (s.emitAfter && g < *s.emitAfter) {
            o.suppressed.push_back(token);
            o.suppressedTimestamps.push_back(g);
        } else {
            o.tokens.push_back(token);
            o.timestamps.push_back(g);
            o.confidences.push_back(confidence);
            o.durations.push_back(d);
        }
        o.lastToken = token;
        o.decoderTokens.push_back(token);
    };
    const std::int64_t blankToken = s.tdt.blankId;
    // The reference starts from a fresh state, so timeJump plays no part: the override, else the
    // adjustment.
    std::int64_t t = s.override_ ? *s.override_ : s.context;
    const std::int64_t L = std::min(s.encoderLength, s.actualFrames);
    if (s.encoderLength < 2 || t >= L) return o;
    // The fresh state always primes with the blank once the early returns are passed.
    o.decoderTokens.push_back(blankToken);
    try {
        std::int64_t lastEmit = -1, symbols = 0, count = 0;
        while (t < L) {
            auto [token, confidence, d] = ask(t);
            if (token == blankToken) {
                t += std::max<std::int64_t>(1, d);
                continue;
            }
            if (d == 0 && t == lastEmit && symbols > 0) d = 1;
            std::int64_t next = t + d;
            // Same order as the decode: the reach of L is tested before the cap is counted.
            if (next >= L || ++count > s.tdt.maxTokensPerChunk) {
                t = next;
                break;
            }
            emit(token, t, confidence, d);
            bool force = false;
            if (t == lastEmit)
                force = ++symbols >= s.tdt.maxSymbolsPerStep;
            else if (s.tdt.maxSymbolsPerStep < 2)
                force = true;
            else
                symbols = 1, lastEmit = t;
            // The same clamp to L - 1 as the decode's forced move.
            if (force) next = std::min(next + 1, L - 1), symbols = 0, lastEmit = -1;
            t = next;
        }
        // Written before the flush, and only for a window that is not the last, as the decode's
        // hand-over does.
        if (!s.isLastChunk) o.timeJump = t - L;
        if (s.isLastChunk && s.tdt.maxSymbolsPerStep >= 1 && s.tdt.consecutiveBlankLimit >= 1) {
            std::int64_t blanks = 0;
            for (std::int64_t k = 0; k < s.tdt.maxSymbolsPerStep; ++k) {
                if (blanks >= s.tdt.consecutiveBlankLimit) break;
                // The same three frame picks as the decode's flush, with t never above L.
                std::int64_t frame = k % 3 == 0 ? std::min(t, n - 1)
                                     : k % 3 == 1
                                         ? std::min(n - 1, L - 1)
                                         : std::min(n - 1, std::max<std::int64_t>(L - 2, 0));
                auto [token, confidence, d] = ask(frame);
                if (token == blankToken) {
                    ++blanks;
                } else {
                    emit(token, std::min(t, L - 1), confidence, d);
                    blanks = 0;
                }
                t = std::min(t + std::max<std::int64_t>(1, d), L);
            }
        }
    } catch (const Failure& failure) {
        // A failed decode returns nothing; only what the models saw remains.
        Outcome failed;
        failed.jointFrames = o.jointFrames;
        failed.decoderTokens = o.decoderTokens;
        failed.error = failure.message;
        return failed;
    }
    return o;
}

Scenario randomScenario(std::mt19937& random) {
    // pick chooses uniformly among its arguments, so repeats weight a value: context is 0 in half
    // the scenarios.
    auto pick = [&](auto... values) {
        const std::vector<std::common_type_t<decltype(values)...>> options{values...};
        return options[std::uniform_int_distribution<std::size_t>(0, options.size() - 1)(random)];
    };
    auto between = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    Scenario s;
    // Values below 2, and caps and limits of 0, reach the forced moves, the cap and the skipped
    // flush; {1, 2} has no zero duration and {0, 0, 3} has two bins of 0 frames.
    s.tdt.maxSymbolsPerStep = pick(0, 1, 2, 3, 10);
    s.tdt.maxTokensPerChunk = pick(0, 3, 10, 150);
    s.tdt.consecutiveBlankLimit = pick(0, 1, 2, 5);
    s.tdt.durationBins =
        pick(std::vector<std::int64_t>{0, 1, 2, 3, 4}, std::vector<std::int64_t>{0, 1},
             std::vector<std::int64_t>{1, 2}, std::vector<std::int64_t>{0, 0, 3});
    s.frames = between(1, 30);
    // Encoder and actual lengths may exceed the output by up to 3 frames or fall below 2, reaching
    // the range failure and the early returns.
    s.encoderLength = between(0, s.frames + 3);
    s.actualFrames = between(0, s.frames + 3);
    // -1 gives a negative start, which fails at the first joint step.
    s.context = pick(0, 0, 0, 2, 5, -1);
    s.offset = between(0, 100);
    s.isLastChunk = between(0, 1) == 1;
    if (between(0, 3) == 0) s.emitAfter = s.offset + between(0, 20);
    if (between(0, 4) == 0) s.override_ = between(0, 10);
    const std::int32_t bins = std::int32_t(s.tdt.durationBins.size());
    auto step = [&]() {
        JointStep answer;
        // A third of answers are tokens 1 to 4 and the rest blanks; about a tenth of all answers
        // are then replaced by 7883.
        answer.token = between(0, 2) == 0 ? std::int32_t(between(1, 4)) : blank;
        if (between(0, 9) == 0) answer.token = 7883;
        // Probabilities outside [0, 1], NaN and infinity exercise the confidence clamp.
        answer.probability =
            pick(0.95f, 0.5f, 1.5f, -0.25f, std::numeric_limits<float>::quiet_NaN(),
                 std::numeric_limits<float>::infinity());
        // About one answer in 61 names a bin one past the list, which fails the decode.
        answer.duration = between(0, 60) == 0 ? bins : std::int32_t(between(0, bins - 1));
        return answer;
    };
    s.script.otherwise = step();
    for (std::int64_t frame = 0; frame < s.frames; ++frame) {
        // About 60 percent of frames get one to three scripted answers; the rest use otherwise.
        if (between(0, 9) < 4) continue;
        std::vector<JointStep> steps(std::size_t(between(1, 3)));
        for (JointStep& answer : steps) answer = step();
        s.script.frames[frame] = steps;
    }
    return s;
}

TEST(DecodingDifferential, AgreesWithAPlainReferenceOverAThousandScripts) {
    testsupport::ScratchFolder scratch;
    auto decoderLog = testsupport::registerTokenDecoder("differential_decoder");
    // One joint for every script: it answers from the current script with fresh visit counts
    // and notes the frames it was asked about.
    struct Current {
        JointScript script;
        std::map<std::int64_t, std::size_t> visits;
        Tokens frames;
    };
    // The callback holds this pointer; each run replaces what it points to, not the pointer.
    auto current = std::make_shared<Current>();
    testsupport::registerFunctionJoint(
        "differential_joint", [current](const testsupport::JointView& view) {
            current->frames.push_back(view.frame);
            auto found = current->script.frames.find(view.frame);
            if (found == current->script.frames.end() || found->second.empty())
                return current->script.otherwise;
            // Counts visits per scripted frame, so repeated asks walk the list and then stay on
            // its last answer.
            std::size_t visit = current->visits[view.frame]++;
            return found->second[std::min(visit, found->second.size() - 1)];
        });
    coreml::control::writeScriptedModel(scratch.path() / "Decoder.mlmodelc", "differential_decoder",
                                        "decoder");
    coreml::control::writeScriptedModel(scratch.path() / "Joint.mlmodelc", "differential_joint",
                                        "joint");
    auto decoder = MLModel::load(scratch.path() / "Decoder.mlmodelc", {});
    auto joint = MLModel::load(scratch.path() / "Joint.mlmodelc", {});
    constexpr std::int64_t hidden = 16;  // a narrow encoder keeps the thousand decodes cheap

    // A fixed seed makes every run of the test see the same thousand scenarios.
    std::mt19937 random(20261213);
    int tokensSeen = 0, failures = 0;
    for (int run = 0; run < 1000; ++run) {
        Scenario s = randomScenario(random);
        // The expectation is computed before the decode, from the scenario alone.
        Outcome expected = reference(s);

        *current = Current{s.script, {}, {}};
        // The decoder log is cleared per run; the joint's record is reset by the Current
        // assignment above.
        decoderLog->clear();
        TdtDecoderV3 tdtDecoder;
        tdtDecoder.config.tdtConfig = s.tdt;
        tdtDecoder.config.encoderHiddenSize = hidden;
        // Each decode gets a fresh state, as the reference assumes.
        TdtDecoderState state = TdtDecoderState::make(2);
        Outcome actual;
        try {
            TdtHypothesis h = tdtDecoder.decodeWithTimings(
                frameIndexOutput(s.frames, hidden), s.encoderLength, s.actualFrames, *decoder,
                *joint, state, s.context, s.isLastChunk, s.offset, std::nullopt, nullptr, nullptr,
                s.emitAfter, s.override_);
            actual.tokens = h.ySequence;
            actual.timestamps = h.timestamps;
            actual.durations = h.tokenDurations;
            actual.confidences = h.tokenConfidences;
            actual.suppressed = h.suppressedTokens;
            actual.suppressedTimestamps = h.suppressedTimestamps;
            actual.lastToken = h.lastToken;
            // timeJump is read back from the state, as the hand-over leaves it.
            actual.timeJump = state.timeJump;
            float score = 0;
            for (float c : h.tokenConfidences) score += c;
            // Exact float equality holds because record adds the same confidences in the same
            // order.
            EXPECT_EQ(h.score, score) << "run " << run;
        } catch (const ASRError& e) {
            actual.error = e.message();
        }
        actual.jointFrames = current->frames;
        actual.decoderTokens = decoderLog->tokens();
        // ASSERT stops at the first disagreeing run and prints both outcomes through operator<<.
        ASSERT_EQ(actual, expected) << "run " << run;
        tokensSeen += int(expected.tokens.size());
        failures += expected.error.empty() ? 0 : 1;
    }
    // The scripts exercise emission and failure alike.
    EXPECT_GT(tokensSeen, 1000);
    // Failures must occur but not dominate, so both paths stay covered.
    EXPECT_GT(failures, 20);
    EXPECT_LT(failures, 500);
    coreml::control::unregisterKind("differential_decoder");
    coreml::control::unregisterKind("differential_joint");
}

}  // namespace
