/*
 * Table-driven checks of the punctuation-id search, the frame and minimum-sample arithmetic, the
 * constructor clamps, and that the default settings are handed out as independent copies.
 */
#include "audio/canorus/asr_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tessel::canorus;

TEST(ASRConstants, PunctuationTokenIds) {
    struct Case {
        const char* name;
        Vocabulary vocabulary;
        std::set<std::int64_t> expected;
    };
    // The rows cover which single leading marker or space is dropped, that the whole remaining
    // text must match, wide punctuation, and an empty vocabulary.
    const Case cases[] = {
        {"marker and bare", {{7883, "\u2581."}, {7956, "?"}, {1, "\u2581the"}}, {7883, 7956}},
        {"two spaces", {{5, "  ."}}, {}},
        {"one space", {{5, " !"}}, {5}},
        {"only one character is dropped", {{5, "\u2581 ."}, {6, " \u2581?"}}, {}},
        {"whole texts", {{5, "..."}, {6, ".a"}}, {}},
        {"full-width and ideographic",
         {{1, "\u3002"}, {2, "\u2581\uFF1F"}, {3, "\uFF01"}},
         {1, 2, 3}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ASRConstants::punctuationTokenIds(c.vocabulary), c.expected) << c.name;
}

TEST(ASRConstants, FrameAndSampleArithmetic) {
    // -1280 divides exactly, giving -1. Int64 max leaves a nonzero remainder, so the result is one
    // more than the quotient, reached without overflow.
    const std::pair<std::int64_t, std::int64_t> frames[] = {
        {240000, 188},
        {1, 1},
        {0, 0},
        {1280, 1},
        {1281, 2},
        {-1280, -1},
        {std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max() / 1280 + 1}};
    for (auto [samples, expected] : frames)
        EXPECT_EQ(ASRConstants::calculateEncoderFrames(samples), expected) << samples;

    EXPECT_EQ(ASRConstants::minimumRequiredSamples(16000), 4800);
    EXPECT_EQ(ASRConstants::minimumRequiredSamples(44100), 13230);
    EXPECT_EQ(ASRConstants::minimumRequiredSamples(7), 2);  // 2.1, truncated
    // Negative rates truncate toward zero, so -2.1 becomes -2 rather than -3.
    EXPECT_EQ(ASRConstants::minimumRequiredSamples(-7), -2);
    // The expected value repeats the same double computation, so any rounding when max is
    // converted to double is accepted. The call must also not throw.
    EXPECT_EQ(ASRConstants::minimumRequiredSamples(std::numeric_limits<std::int64_t>::max()),
              std::int64_t(std::trunc(double(std::numeric_limits<std::int64_t>::max()) * 0.3)));
}

TEST(ASRConfig, ConstructorClampsConcurrencyAndGap) {
    struct Case {
        std::int64_t concurrency;
        double gap;
        std::int64_t expectedConcurrency;
        double expectedGap;
    };
    // NaN and values below 0.5 clamp to 0.5, and concurrency below 1 clamps to 1. Exactly 0.5 and
    // infinity pass through unchanged.
    const Case cases[] = {
        {0, 0.2, 1, 0.5}, {-5, -1.0, 1, 0.5}, {3, 0.5, 3, 0.5},
        {1, NAN, 1, 0.5}, {8, 2.0, 8, 2.0},   {4, INFINITY, 4, INFINITY},
    };
    for (const Case& c : cases) {
        ASRConfig config(16000, TdtConfig::defaultConfig(), 1024, c.concurrency, true, 480000,
                         std::nullopt, false, true, c.gap);
        EXPECT_EQ(config.parallelChunkConcurrency, c.expectedConcurrency) << c.concurrency;
        EXPECT_EQ(config.seamGapRepairMinGapSeconds, c.expectedGap) << c.gap;
    }
    // Every argument that is not clamped must come through unchanged.
    ASRConfig kept(8000, TdtConfig::defaultConfig(), 512, 2, false, 7, true, true, false, 3.0);
    EXPECT_EQ(kept.sampleRate, 8000);
    EXPECT_EQ(kept.encoderHiddenSize, 512);
    EXPECT_FALSE(kept.streamingEnabled);
    EXPECT_EQ(kept.streamingThreshold, 7);
    EXPECT_EQ(kept.melChunkContextOverride, true);
    EXPECT_TRUE(kept.dualDecodeArbitration);
    EXPECT_FALSE(kept.seamGapRepair);
}

TEST(ASRConfig, DefaultsAreCopies) {
    ASRConfig config = ASRConfig::defaultConfig();
    EXPECT_EQ(config.sampleRate, 16000);
    EXPECT_EQ(config.encoderHiddenSize, 1024);
    EXPECT_EQ(config.parallelChunkConcurrency, 4);
    EXPECT_EQ(config.streamingThreshold, 480000);
    EXPECT_FALSE(config.melChunkContextOverride.has_value());
    EXPECT_FALSE(config.dualDecodeArbitration);
    EXPECT_TRUE(config.seamGapRepair);
    EXPECT_EQ(config.seamGapRepairMinGapSeconds, 1.5);
    EXPECT_EQ(config.tdtConfig.durationBins, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(config.tdtConfig.blankId, 8192);

    // Changing the copy, including its nested TdtConfig, must leave the shared default untouched.
    config.parallelChunkConcurrency = 1;
    config.tdtConfig.maxSymbolsPerStep = 3;
    EXPECT_EQ(ASRConfig::defaultConfig().parallelChunkConcurrency, 4);
    EXPECT_EQ(ASRConfig::defaultConfig(), ASRConfig::defaultConfig());
    EXPECT_EQ(TdtConfig::defaultConfig().maxSymbolsPerStep, 10);
}

}  // namespace
