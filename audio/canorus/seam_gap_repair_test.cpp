// Seam-gap repair with a decode the test scripts: which gaps are decoded again, where the
// window lies, which new tokens are spliced in, the log line and the threshold.

#include <gtest/gtest.h>

#include <functional>

#include "audio/canorus/chunk_processor.h"
#include "audio/canorus/seam_gap_repair.h"
#include "audio/canorus/testing/test_support.h"
#include "platform/foundation/log_control.h"

namespace {

using namespace tessel::canorus;
using Tokens = std::vector<TimedToken>;

// 1 "▁the", 2 "▁cat", 3 "s", 6 "▁The", 5 ".".
const Vocabulary vocabulary = {
    {1, "\u2581the"}, {2, "\u2581cat"}, {3, "s"}, {5, "."}, {6, "\u2581The"}};

using testsupport::FunctionSource;

struct Call {
    std::int64_t globalFrameOffset, originalLength;
    bool isLastChunk;
};

class Repair : public ::testing::Test {
protected:
    void SetUp() override { foundation::logcontrol::clear(); }

    // Loud audio (or as `sample` says) of `count` samples; the decode answers `found`.
    Tokens repair(
        const Tokens& tokens, Tokens found, std::int64_t count = 960000,
        std::function<float(std::int64_t)> sample = [](std::int64_t) { return 0.1f; },
        double minGapSeconds = 1.5) {
        SeamGapRepair seamRepair{.sampleSource = std::make_shared<FunctionSource>(count, sample),
                                 .totalSamples = count};
        auto decode = [&, found](const AsrManager::InferenceArguments& arguments, std::int64_t,
                                 TdtDecoderState&) {
            calls.push_back(
                {arguments.globalFrameOffset, *arguments.originalLength, arguments.isLastChunk});
            AsrManager::InferenceResult result;
            result.encoderSequenceLength = 187;
            for (const TimedToken& token : found) {
                result.hypothesis.ySequence.push_back(token.token);
                result.hypothesis.timestamps.push_back(token.timestamp);
                result.hypothesis.tokenConfidences.push_back(token.confidence);
                result.hypothesis.tokenDurations.push_back(token.duration);
            }
            return result;
        };
        return seamRepair.repairSeamGaps(tokens, decode, 2, 240000, minGapSeconds, 0.008f,
                                         spliceSafeTokenIds(vocabulary), vocabulary, std::nullopt);
    }

    std::vector<Call> calls;
};

TimedToken at(std::int64_t id, std::int64_t frame, std::int64_t duration = 1) {
    return {id, frame, 0.9f, duration};
}

TEST_F(Repair, WhichGapsAreDecodedAgain) {
    repair({at(1, 100), at(2, 118)}, {});  // 17 frames: too short
    EXPECT_TRUE(calls.empty());
    repair({at(1, 100), at(2, 119)}, {});  // 18 frames: two window positions tried
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].globalFrameOffset, 101);
    EXPECT_EQ(calls[0].originalLength, 239360);
    calls.clear();
    repair({at(1, 100, 0), at(2, 130)}, {});  // duration 0 counts as 1: gap 101 to 130
    EXPECT_EQ(calls.at(0).globalFrameOffset, 101);
    calls.clear();
    // Speech in 6 frames of the gap is too little; in 7 it is enough.
    auto speechIn = [](std::int64_t frames) {
        return [frames](std::int64_t i) {
            return i / 1280 >= 101 && i / 1280 < 101 + frames ? 0.1f : 0.0f;
        };
    };
    repair({at(1, 100), at(2, 130)}, {}, 960000, speechIn(6));
    EXPECT_TRUE(calls.empty());
    repair({at(1, 100), at(2, 130)}, {}, 960000, speechIn(7));
    EXPECT_EQ(calls.size(), 2u);
    calls.clear();
    // An enormous or infinite minimum gap saturates: nothing is examined.
    repair(
        {at(1, 100), at(2, 130)}, {}, 960000, [](std::int64_t) { return 0.1f; }, 1e300);
    repair(
        {at(1, 100), at(2, 130)}, {}, 960000, [](std::int64_t) { return 0.1f; },
        std::numeric_limits<double>::infinity());
    EXPECT_TRUE(calls.empty());
    // One token: nothing to repair.
    EXPECT_EQ(repair({at(1, 100)}, {at(2, 110)}), (Tokens{at(1, 100)}));
}

TEST_F(Repair, TheWindowNearTheEndIsTheLastOne) {
    // 20 s of input, a gap from 18 s: the window at 288000 moves back to 80640.
    repair({at(1, 224), at(2, 245)}, {}, 320000);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].globalFrameOffset, 80640 / 1280);
    EXPECT_TRUE(calls[0].isLastChunk);
}

TEST_F(Repair, NewTokensInsideTheGapAreSplicedIn) {
    const Tokens merged = {at(1, 100), at(2, 130)};
    // At gap start + 1 a token is taken, at gap end - 1 it is not.
    EXPECT_EQ(repair(merged, {at(2, 102), at(3, 103), at(1, 129)}),
              (Tokens{at(1, 100), at(2, 102), at(3, 103), at(2, 130)}));
    std::vector<std::string> lines;
    for (const auto& entry : foundation::logcontrol::entries())
        if (entry.category == "ChunkProcessor") lines.push_back(entry.message);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "Seam-gap repair: recovered 2 tokens in 8.08s\u201310.40s gap"});
    // A repeat of the left word within 6 frames is dropped, 7 frames later it stays; a
    // leading continuation piece is dropped too.
    EXPECT_EQ(repair(merged, {at(3, 102), at(6, 103), at(2, 110)}),
              (Tokens{at(1, 100), at(2, 110), at(2, 130)}));
    EXPECT_EQ(repair(merged, {at(6, 107), at(2, 110)}),
              (Tokens{at(1, 100), at(6, 107), at(2, 110), at(2, 130)}));
}

TEST(RepairBudget, ThirtyTwoGapsInAllAndThreePasses) {
    SeamGapRepair seamRepair{.sampleSource = std::make_shared<FunctionSource>(
                                 2000000, [](std::int64_t) { return 0.1f; }),
                             .totalSamples = 2000000};
    std::vector<std::int64_t> offsets;
    // Finds "▁cat" 10 frames into every window, that is 10 frames into the gap.
    auto finding = [&](const AsrManager::InferenceArguments& arguments, std::int64_t,
                       TdtDecoderState&) {
        offsets.push_back(arguments.globalFrameOffset);
        AsrManager::InferenceResult result;
        result.encoderSequenceLength = 187;
        result.hypothesis.ySequence = {2};
        result.hypothesis.timestamps = {arguments.globalFrameOffset + 10};
        result.hypothesis.tokenConfidences = {0.9f};
        result.hypothesis.tokenDurations = {1};
        return result;
    };
    auto nothing = [&](const AsrManager::InferenceArguments& arguments, std::int64_t,
                       TdtDecoderState&) {
        offsets.push_back(arguments.globalFrameOffset);
        return AsrManager::InferenceResult{};
    };
    auto repair = [&](const Tokens& tokens, const SeamGapRepair::WindowDecoder& decode) {
        offsets.clear();
        return seamRepair.repairSeamGaps(tokens, decode, 2, 240000, 1.5, 0.008f,
                                         spliceSafeTokenIds(vocabulary), vocabulary, std::nullopt);
    };
    auto everyFrames = [](std::int64_t count, std::int64_t spacing) {
        Tokens tokens;
        for (std::int64_t k = 0; k <= count; ++k) tokens.push_back({1, 100 + k * spacing, 0.9f, 1});
        return tokens;
    };

    // One wide gap keeps yielding a shorter one, but only three passes run.
    const Tokens grown = repair({{1, 100, 0.9f, 1}, {1, 200, 0.9f, 1}}, finding);
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{101, 112, 123}));
    EXPECT_EQ(grown.size(), 5u);

    // Forty gaps that give nothing: 32 are decoded, each at both positions.
    repair(everyFrames(40, 20), nothing);
    EXPECT_EQ(offsets.size(), 64u);
    EXPECT_EQ(offsets[62], 100 + 31 * 20 + 1);

    // The count carries over: 12 gaps in the first pass, their remainders in the second,
    // and only 8 of the third pass's 12.
    const Tokens repaired = repair(everyFrames(12, 60), finding);
    EXPECT_EQ(offsets.size(), 32u);
    EXPECT_EQ(repaired.size(), 13u + 32u);

    // A failing decode fails the repair.
    auto failing = [](const AsrManager::InferenceArguments&, std::int64_t,
                      TdtDecoderState&) -> AsrManager::InferenceResult {
        throw ASRError::processingFailed("decode failed");
    };
    EXPECT_EQ(testsupport::failure([&] { repair(everyFrames(1, 60), failing); }), "decode failed");
}

TEST(DecodedTokens, ListsOfOtherLengths) {
    AsrManager::InferenceResult result;
    result.encoderSequenceLength = 187;
    result.hypothesis.ySequence = {1, 2};
    result.hypothesis.timestamps = {10, 11};
    result.hypothesis.tokenConfidences = {0.9f, 0.8f};
    result.hypothesis.tokenDurations = {3};
    // Durations of another count become zeros.
    EXPECT_EQ(windowTokens(result), (Tokens{{1, 10, 0.9f, 0}, {2, 11, 0.8f, 0}}));
    AsrManager::InferenceResult noEncoder = result;
    noEncoder.encoderSequenceLength = 0;
    EXPECT_EQ(windowTokens(noEncoder), Tokens{});

    // Timestamps or confidences of another count fail a window ...
    AsrManager::InferenceResult misaligned = result;
    misaligned.hypothesis.timestamps = {10};
    EXPECT_EQ(testsupport::failure([&] { windowTokens(misaligned); }),
              "Token, timestamp, and confidence arrays are misaligned");
    misaligned = result;
    misaligned.hypothesis.tokenConfidences = {0.9f, 0.8f, 0.7f};
    EXPECT_EQ(testsupport::failure([&] { windowTokens(misaligned); }),
              "Token, timestamp, and confidence arrays are misaligned");

    // ... but a repair decode that gives them only finds nothing, at both positions.
    SeamGapRepair seamRepair{
        .sampleSource = std::make_shared<FunctionSource>(960000, [](std::int64_t) { return 0.1f; }),
        .totalSamples = 960000};
    int decodes = 0;
    auto decode = [&](const AsrManager::InferenceArguments&, std::int64_t, TdtDecoderState&) {
        ++decodes;
        AsrManager::InferenceResult answer = misaligned;
        answer.hypothesis.timestamps = {110, 111};
        return answer;
    };
    const Tokens merged = {{1, 100, 0.9f, 1}, {2, 130, 0.9f, 1}};
    EXPECT_EQ(seamRepair.repairSeamGaps(merged, decode, 2, 240000, 1.5, 0.008f,
                                        spliceSafeTokenIds(vocabulary), vocabulary, std::nullopt),
              merged);
    EXPECT_EQ(decodes, 2);
}

TEST_F(Repair, TheSpeechThreshold) {
    auto threshold = [](std::function<float(std::int64_t)> sample) {
        SeamGapRepair seamRepair{.sampleSource = std::make_shared<FunctionSource>(128000, sample),
                                 .totalSamples = 128000};
        return seamRepair.adaptiveSpeechRmsThreshold();
    };
    EXPECT_EQ(threshold([](std::int64_t) { return 0.0f; }), 0.008f);
    EXPECT_NEAR(threshold([](std::int64_t) { return 0.01f; }), 0.003f, 1e-6f);
    EXPECT_EQ(threshold([](std::int64_t) { return 0.1f; }), 0.008f);
    EXPECT_EQ(threshold([](std::int64_t) { return 0.001f; }), 0.0005f);
}

}  // namespace
