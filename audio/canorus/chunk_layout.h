#pragma once
// The layout of a long input: the window and stride sizes, the window starts (each moved to a
// quiet frame boundary near its nominal position), the end of speech, the warm-up test and the
// samples each window decodes. Synchronous arithmetic over the sample source; the only
// failures are the source's, passed on unchanged.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/canorus/asr_constants.h"
#include "audio/canorus/asr_models.h"
#include "audio/canorus/audio_sample_source.h"

namespace tessel::canorus {

// The overlap of neighbouring windows the recogniser asks for: the model family's standard
// overlap of 25 encoder frames.
inline constexpr double defaultOverlapSeconds = 2.0;
static_assert(defaultOverlapSeconds ==
              double(ASRConstants::standardOverlapFrames) * ASRConstants::secondsPerEncoderFrame);
// The mel-spectrogram context put in front of a window when mel context is on: one encoder
// frame.
inline constexpr std::int64_t defaultMelContextSamples = ASRConstants::samplesPerEncoderFrame;

struct ChunkStartDecision {
    std::int64_t start = 0;        // where the window's own audio begins
    bool useWarmupPrefix = false;  // whether it gets the warm-up prefix
    bool operator==(const ChunkStartDecision&) const = default;
};

struct ChunkLayout {
    std::int64_t chunkSamples = 0;
    std::int64_t strideSamples = 0;
    std::int64_t melContextSamples = 0;
    std::int64_t warmupPrefixSamples = 0;
    bool operator==(const ChunkLayout&) const = default;
};

// The samples one window decodes and how its decode is told about them.
struct WindowExtent {
    std::int64_t readStart = 0;  // the window decodes [readStart, end)
    std::int64_t end = 0;
    std::int64_t rawEnd = 0;  // cursor + span before clipping to the input
    std::int64_t contextSamples = 0;
    std::int64_t chunkStart = 0;
    bool isLastChunk = false;
    std::optional<std::int64_t> emitTokensAfterGlobalFrame;
    std::optional<std::int64_t> initialTimeIndexOverride;
    bool operator==(const WindowExtent&) const = default;
};

// The layout rules over one input. A value; every operation is a pure function of its fields
// and the samples, and none changes it.
struct ChunkLayoutPlanner {
    std::shared_ptr<const AudioSampleSource> sampleSource;
    std::int64_t totalSamples = 0;
    double overlapSeconds = defaultOverlapSeconds;
    std::int64_t melContextSamples = defaultMelContextSamples;
    std::int64_t noMelWarmupPrefixFrames = 0;

    ChunkLayout chunkLayout(bool melChunkContext,
                            std::optional<AsrModelVersion> modelVersion) const;
    std::int64_t strideSamples(std::int64_t chunkSamples) const;
    // (0, false), then (k x stride, false) while below totalSamples.
    std::vector<ChunkStartDecision> regularChunkStarts(std::int64_t strideSamples) const;
    // The start 0 and one start per nominal position k x stride below totalSamples, each
    // moved to a quiet frame boundary near it. Throws what the source throws.
    std::vector<ChunkStartDecision> silenceAlignedChunkStarts(std::int64_t chunkSamples,
                                                              std::int64_t strideSamples,
                                                              bool canUseWarmupPrefix) const;
    // The end of the last frame, from the end, whose RMS reaches speechFloorRms; totalSamples
    // when none does.
    std::int64_t speechEndSamples() const;
    // False only when the 0.2 s after `at` exist and hold no 20 ms block of audibleSpeechRms
    // or more.
    bool shouldUseWarmupPrefix(std::int64_t at) const;
    // The energy (mean square) of [max(c - h, 0), min(c + h, totalSamples)); 0 when empty.
    float boundaryEnergyScore(std::int64_t centeredAt, std::int64_t halfWindowSamples) const;
    // The start list the dispatcher uses: silence-aligned without mel context for the v3
    // family or with a warm-up prefix, regular otherwise.
    std::vector<ChunkStartDecision> chunkStarts(const ChunkLayout& layout, bool melChunkContext,
                                                std::optional<AsrModelVersion> modelVersion) const;
    // The speech end when the recogniser holds a v3 set, else none (the input's end).
    std::optional<std::int64_t> knownSpeechEnd(std::optional<AsrModelVersion> modelVersion) const;
    // The window-extent rule: what window `index` starting at `cursor` decodes; none when it
    // has no samples.
    std::optional<WindowExtent> windowExtent(std::int64_t index, std::int64_t cursor,
                                             const ChunkStartDecision& decision,
                                             const ChunkLayout& layout,
                                             std::optional<std::int64_t> speechEnd) const;
};

}  // namespace tessel::canorus
