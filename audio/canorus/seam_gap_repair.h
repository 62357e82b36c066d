#pragma once
// Seam-gap repair: where two windows met, words can go missing, leaving a long pause between
// two merged tokens although the audio there holds speech. Such gaps are decoded again, one
// model window each, and the new tokens inside them spliced in without repeating the
// neighbouring words.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audio/canorus/app_logger.h"
#include "audio/canorus/asr_manager.h"
#include "audio/canorus/audio_sample_source.h"
#include "audio/canorus/tdt_decoder.h"
#include "audio/canorus/window_merge.h"

namespace tessel::canorus {

// The repair over one input. A value; the reads of the source are synchronous and its
// failures, and the decodes', are passed on unchanged.
struct SeamGapRepair {
    // A decode of one padded window guarded by the empty-decode recovery: the arguments and
    // the window's actual length.
    using WindowDecoder = std::function<AsrManager::InferenceResult(
        const AsrManager::InferenceArguments&, std::int64_t actualLength, TdtDecoderState&)>;

    std::shared_ptr<const AudioSampleSource> sampleSource;
    std::int64_t totalSamples = 0;
    AppLogger logger{"ChunkProcessor"};

    // 0.3 x the 75th percentile of the non-silent frames' RMS, within [speechFloorRms,
    // 0.008]; 0.008 when every frame is silent.
    float adaptiveSpeechRmsThreshold() const;
    // Seconds of whole frames in [from, to) whose RMS is above the threshold.
    double speechLikeSeconds(std::int64_t from, std::int64_t to, float threshold) const;
    // Decodes gaps between merged tokens that hold speech again and splices in the new tokens.
    std::vector<TimedToken> repairSeamGaps(const std::vector<TimedToken>& tokens,
                                           const WindowDecoder& decode, std::int64_t decoderLayers,
                                           std::int64_t maxModelSamples, double minGapSeconds,
                                           float speechRmsThreshold,
                                           const SpliceSafeIds& spliceSafeTokenIds,
                                           const Vocabulary& vocabulary,
                                           const std::optional<Language>& language) const;
    // The same, decoding on `manager` in its decode context.
    std::vector<TimedToken> repairSeamGaps(const std::vector<TimedToken>& tokens,
                                           AsrManager& manager, std::int64_t decoderLayers,
                                           std::int64_t maxModelSamples, double minGapSeconds,
                                           float speechRmsThreshold,
                                           const SpliceSafeIds& spliceSafeTokenIds,
                                           const Vocabulary& vocabulary,
                                           const std::optional<Language>& language) const;
};

}  // namespace tessel::canorus
