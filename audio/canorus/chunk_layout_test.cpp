// The long-audio layout: sizes, quiet-point searches on planted dips, the speech end, the
// warm-up test and the window extents.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "audio/canorus/chunk_layout.h"
#include "audio/canorus/testing/test_support.h"

namespace {

using namespace tessel::canorus;
using Decision = ChunkStartDecision;

using testsupport::FunctionSource;

// A planner over a function-backed source of `count` samples; the other fields keep their
// defaults: a 2 s overlap, 1280 samples of mel context and no warm-up prefix frames.
ChunkLayoutPlanner processorOver(std::int64_t count, std::function<float(std::int64_t)> sample) {
    return ChunkLayoutPlanner{
        .sampleSource = std::make_shared<FunctionSource>(count, std::move(sample)),
        .totalSamples = count};
}

// A constant amplitude per 1280-sample frame.
std::function<float(std::int64_t)> byFrame(std::function<float(std::int64_t)> amplitude) {
    return [amplitude](std::int64_t i) { return amplitude(i / 1280); };
}

TEST(ArraySource, CopiesOnlyWhatExists) {
    const std::vector<float> samples = {1, 2, 3, 4, 5, 6, 7, 8};
    ArrayAudioSampleSource source(samples);
    EXPECT_EQ(source.sampleCount(), 8);
    std::vector<float> into(10, -1.0f);
    // The expectation fixes what this request from -5 does: the first eight elements get the eight
    // samples, and the last two keep -1.
    source.copySamples(into.data(), -5, 10);
    EXPECT_EQ(into, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, -1, -1}));
    std::vector<float> untouched(4, -1.0f);
    source.copySamples(untouched.data(), 8, 4);
    source.copySamples(untouched.data(), 0, 0);
    EXPECT_EQ(untouched, std::vector<float>(4, -1.0f));
    // From 6 only two samples exist, so only into[0] and into[1] change, and into[2] still holds 3
    // from the first copy.
    source.copySamples(into.data(), 6, 10);
    EXPECT_EQ(into[0], 7);
    EXPECT_EQ(into[1], 8);
    EXPECT_EQ(into[2], 3);
}

TEST(ChunkLayout, SizesFollowContextAndVersion) {
    struct Case {
        bool melContext;
        std::optional<AsrModelVersion> version;
        std::int64_t warmupFrames;
        ChunkLayout layout;
    };
    // Chunk minus stride is 32000 samples, 25 frames, which is the default 2 s overlap. Mel
    // context takes one frame off the chunk. The 3-frame warm-up prefix of 3840 samples appears
    // only without mel context and with a v3 version.
    const Case cases[] = {
        {false, AsrModelVersion::v3, 0, {239360, 207360, 0, 0}},
        {true, AsrModelVersion::v3, 0, {238080, 206080, 1280, 0}},
        {false, AsrModelVersion::v3, 3, {239360, 207360, 0, 3840}},
        {false, std::nullopt, 3, {239360, 207360, 0, 0}},
        {true, AsrModelVersion::v3, 3, {238080, 206080, 1280, 0}},
    };
    for (const Case& c : cases) {
        ChunkLayoutPlanner processor = processorOver(480000, [](std::int64_t) { return 0.0f; });
        processor.noMelWarmupPrefixFrames = c.warmupFrames;
        EXPECT_EQ(processor.chunkLayout(c.melContext, c.version), c.layout);
    }
    ChunkLayoutPlanner processor = processorOver(480000, [](std::int64_t) { return 0.0f; });
    // For 2560 the overlap is min(1280, 32000) = 1280. For 1280 it is 640, which floors to 0, so
    // the stride is the whole frame.
    EXPECT_EQ(processor.strideSamples(2560), 1280);  // half the chunk at most overlaps
    EXPECT_EQ(processor.strideSamples(1280), 1280);  // never below one frame
    // The next start, 622080, would pass 480000, so the list stops at three starts.
    EXPECT_EQ(processor.regularChunkStarts(207360),
              (std::vector<Decision>{{0, false}, {207360, false}, {414720, false}}));
}

TEST(ChunkLayout, QuietPointSearches) {
    const std::int64_t total = 500000;
    struct Case {
        const char* name;
        std::function<float(std::int64_t)> amplitudeOfFrame;
        std::int64_t start;  // of the second window
    };
    // Each boundary k is scored over frames k - 1 and k, so a dip over frames 149 and 150 scores 0
    // only at boundary 150. The nominal start is frame 162 and latest is 231680 (frame 181), so
    // the fine search covers boundaries 112 to 181. Equal scores keep the earlier boundary, since
    // only a strictly lower one replaces the best. Uniform audio fails both ratios and keeps the
    // fallback.
    const Case cases[] = {
        {"loud and uniform: the nominal start", [](std::int64_t) { return 0.1f; }, 207360},
        {"a silent dip", [](std::int64_t f) { return f == 149 || f == 150 ? 0.0f : 0.1f; },
         150 * 1280},
        {"two equal dips: the earlier",
         [](std::int64_t f) { return f == 129 || f == 130 || f == 169 || f == 170 ? 0.0f : 0.1f; },
         130 * 1280},
        {"digital silence: the earliest candidate",
         [](std::int64_t f) { return f < 250 ? 0.0f : 0.1f; }, 112 * 1280},
        {"a shallow dip near the nominal start: the coarse search",
         [](std::int64_t f) { return f == 157 || f == 158 ? 0.04f : 0.1f; }, 158 * 1280},
        {"a shallow dip far away: the nominal start",
         [](std::int64_t f) { return f == 129 || f == 130 ? 0.04f : 0.1f; }, 207360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkLayoutPlanner processor = processorOver(total, byFrame(c.amplitudeOfFrame));
        // Under digital silence every candidate scores 0, and 0 <= 0.05 x 0 accepts the first one,
        // 112. A shallow dip scores 0.0016 against a median of 0.01. That is above 5 % but within
        // 35 %, so only the coarse search (boundaries 156 to 168) can take it, and a dip at frame
        // 130 lies out of its reach.
        const auto starts = processor.silenceAlignedChunkStarts(239360, 207360, false);
        ASSERT_EQ(starts.size(), 3u);  // 0 and the nominal starts 207360 and 414720
        EXPECT_EQ(starts[0], (Decision{0, false}));
        EXPECT_EQ(starts[1], (Decision{c.start, false}));
        EXPECT_GT(starts[2].start, starts[1].start);
        EXPECT_EQ(starts[2].start % 1280, 0);
    }
    // A stride past the input: the single start.
    ChunkLayoutPlanner shortInput = processorOver(200000, [](std::int64_t) { return 0.1f; });
    // The stride reaches the input's end, so the search returns before scoring anything.
    EXPECT_EQ(shortInput.silenceAlignedChunkStarts(239360, 207360, false),
              (std::vector<Decision>{{0, false}}));
}

TEST(ChunkLayout, TheMedianOfAnEvenCountIsTheUpperMiddle) {
    // Four candidates (boundaries 1 to 4) scoring 0.005, 0.01, 0.2, 0.2 (mean squares): the
    // best passes 0.05 x the upper middle (0.2) but neither 0.05 nor 0.35 x the lower (0.01),
    // which would leave the start at the fallback, 5120.
    const double energies[] = {0.005, 0.005, 0.015, 0.385, 0.015};
    ChunkLayoutPlanner processor = processorOver(
        8000,
        byFrame([&](std::int64_t f) { return f < 5 ? float(std::sqrt(energies[f])) : 0.1f; }));
    // The nominal start 6400 is frame 5, but latest is 12800 - 7680 = 5120, so only boundaries 1
    // to 4 are candidates. The next nominal start, 12800, lies past 8000 and ends the loop.
    const auto starts = processor.silenceAlignedChunkStarts(12800, 6400, false);
    EXPECT_EQ(starts, (std::vector<Decision>{{0, false}, {1280, false}}));
}

TEST(ChunkLayout, SpeechEndAndWarmupTest) {
    // Speech for 250000 samples, then 150000 quiet ones.
    ChunkLayoutPlanner early =
        processorOver(400000, [](std::int64_t i) { return i < 250000 ? 0.1f : 0.0001f; });
    // The frame grid runs back from 400000 in steps of 1280. The first frame that reaches the
    // floor is [248960, 250240), all speech; the frame after it is quiet.
    EXPECT_EQ(early.speechEndSamples(), 250240);  // frames counted from the input's end
    EXPECT_EQ(early.knownSpeechEnd(AsrModelVersion::v3), 250240);
    EXPECT_EQ(early.knownSpeechEnd(std::nullopt), std::nullopt);
    ChunkLayoutPlanner quiet = processorOver(400000, [](std::int64_t) { return 0.0004f; });
    // No frame reaches the floor, so the whole input counts as speech.
    EXPECT_EQ(quiet.speechEndSamples(), 400000);

    EXPECT_TRUE(early.shouldUseWarmupPrefix(249000));   // a loud block follows
    EXPECT_FALSE(early.shouldUseWarmupPrefix(300000));  // 0.2 s of quiet
    // The probe passes 400000 before its 0.2 s are read, and running off the input counts as
    // speech.
    EXPECT_TRUE(early.shouldUseWarmupPrefix(398000));   // the input ends first
    EXPECT_NEAR(early.boundaryEnergyScore(0, 1280), 0.01f, 1e-6f);
    // The span clips to [498720, 400000), which is empty.
    EXPECT_EQ(early.boundaryEnergyScore(500000, 1280), 0.0f);  // an empty span
}

TEST(ChunkLayout, WindowExtents) {
    using Extent = WindowExtent;
    const ChunkLayout plain{239360, 207360, 0, 0};
    const ChunkLayout context{238080, 206080, 1280, 0};
    struct Case {
        const char* name;
        std::int64_t total, index, cursor;
        ChunkLayout layout;
        std::optional<std::int64_t> speechEnd;
        std::optional<Extent> extent;
    };
    // For 240001 samples, remaining is 240001 - 207360 = 32641 and back is (239360 - 32641) /
    // 1280, floored to 161 frames. That gives a prefix of 206080, a span of 33280, a rawEnd of
    // 240640 and a readStart of 1280, and tokens emit after frame 207360 / 1280 = 162. With the
    // speech end at 250240, back is 153 frames and rawEnd 250880 stays below 400000, so the window
    // ends there uncut, and only the reach back makes it last.
    const Case cases[] = {
        {"the first window", 960000, 0, 0, plain, 960000,
         Extent{0, 239360, 239360, 0, 0, false, std::nullopt, std::nullopt}},
        {"240001 samples: the last window reaches back", 240001, 1, 207360, plain, 240001,
         Extent{1280, 240001, 240640, 0, 1280, true, 162, 0}},
        {"without a known speech end it does not", 240001, 1, 207360, plain, std::nullopt,
         Extent{207360, 240001, 446720, 0, 207360, true, std::nullopt, std::nullopt}},
        {"speech ending early shortens the reach", 400000, 1, 207360, plain, 250240,
         Extent{11520, 250880, 250880, 0, 11520, true, 162, 0}},
        {"the last window is cut at the speech end", 654000, 2, 414720, plain, 653000,
         Extent{414720, 653000, 654080, 0, 414720, true, std::nullopt, std::nullopt}},
        {"a last window after the speech end is dropped", 500000, 2, 414720, plain, 400000,
         std::nullopt},
        {"mel context in front of later windows", 960000, 1, 206080, context, std::nullopt,
         Extent{204800, 444160, 444160, 1280, 206080, false, std::nullopt, std::nullopt}},
    };
    // With a speech end of 653000, the remaining 238280 leaves (239360 - 238280) / 1280 = 0 frames
    // to reach back, so the end is only cut. A speech end of 400000, before cursor 414720, cuts
    // the window to nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkLayoutPlanner processor = processorOver(c.total, [](std::int64_t) { return 0.1f; });
        EXPECT_EQ(
            processor.windowExtent(c.index, c.cursor, {c.cursor, false}, c.layout, c.speechEnd),
            c.extent);
    }
    // A warm-up prefix of 3 frames before a later window.
    ChunkLayoutPlanner processor = processorOver(960000, [](std::int64_t) { return 0.1f; });
    // The prefix min(200000, 3840) = 3840 shortens the span to 235520, giving rawEnd 435520 and
    // readStart 196160. The cursor is off the frame grid, so the emit frame 156.25 floors to 156.
    EXPECT_EQ(
        processor.windowExtent(1, 200000, {200000, true}, {239360, 207360, 0, 3840}, std::nullopt),
        (Extent{196160, 435520, 435520, 0, 196160, false, 156, 0}));
}

}  // namespace
