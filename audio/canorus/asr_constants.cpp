/*
 * Derives model-related counts from the fixed constants and builds the recogniser settings with
 * two clamped fields. Frame counts and minimum sample counts are pure arithmetic. Punctuation ids
 * are found by normalising each vocabulary piece and looking it up in the sentence-final set.
 */
#include "audio/canorus/asr_constants.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace tessel::canorus {
namespace ASRConstants {

std::int64_t calculateEncoderFrames(std::int64_t samples) {
    // Quotient and remainder instead of (samples + 1279) / 1280, which could overflow.
    std::int64_t frames = samples / samplesPerEncoderFrame;
    // Rounds up only for positive remainders: 240000 gives 187 remainder 640, so 188. For negative
    // input the remainder is zero or negative, so -1281 gives -1, rounding toward zero.
    if (samples % samplesPerEncoderFrame > 0) ++frames;
    return frames;
}

std::int64_t minimumRequiredSamples(std::int64_t rate) {
    double samples = std::trunc(double(rate) * minimumAudioDurationSeconds);
    // Both bounds stay below 2^63 (about 9.22e18), and a NaN fails both comparisons, so the cast
    // never sees a value it cannot hold.
    if (!(samples >= -9.2e18 && samples <= 9.2e18))
        throw std::out_of_range("minimum sample count does not fit an integer");
    return std::int64_t(samples);
}

std::set<std::int64_t> punctuationTokenIds(const Vocabulary& vocabulary) {
    std::set<std::int64_t> ids;
    for (const auto& [id, piece] : vocabulary) {
        std::string_view text = piece;
        // Only one prefix is dropped, and the marker is tried first: " !" becomes "!", but "  ."
        // leaves " ." and does not match.
        if (text.starts_with(sentencePieceWordBoundary))
            text.remove_prefix(sentencePieceWordBoundary.size());
        else if (text.starts_with(' '))
            text.remove_prefix(1);
        // The lookup is an exact match against the set, so "..." or ".a" does not count as
        // punctuation.
        if (sentenceFinalPunctuation.count(std::string(text))) ids.insert(id);
    }
    return ids;
}

}  // namespace ASRConstants

// A NaN gap fails the >= test and becomes 0.5; infinity passes and is kept.
ASRConfig::ASRConfig(std::int64_t sampleRate, TdtConfig tdtConfig, std::int64_t encoderHiddenSize,
                     std::int64_t parallelChunkConcurrency, bool streamingEnabled,
                     std::int64_t streamingThreshold, std::optional<bool> melChunkContextOverride,
                     bool dualDecodeArbitration, bool seamGapRepair,
                     double seamGapRepairMinGapSeconds)
    : sampleRate(sampleRate),
      tdtConfig(std::move(tdtConfig)),
      encoderHiddenSize(encoderHiddenSize),
      parallelChunkConcurrency(parallelChunkConcurrency < 1 ? 1 : parallelChunkConcurrency),
      streamingEnabled(streamingEnabled),
      streamingThreshold(streamingThreshold),
      melChunkContextOverride(melChunkContextOverride),
      dualDecodeArbitration(dualDecodeArbitration),
      seamGapRepair(seamGapRepair),
      seamGapRepairMinGapSeconds(seamGapRepairMinGapSeconds >= 0.5 ? seamGapRepairMinGapSeconds
                                                                   : 0.5) {}

ASRConfig ASRConfig::defaultConfig() {
    // Built once on the first call, which the language makes thread-safe, and returned by value.
    static const ASRConfig value;
    return value;
}

}  // namespace tessel::canorus
