#pragma once
// The fixed numbers of the speech model family (`ASRConstants`) and the settings record a
// recogniser is created with (`ASRConfig`).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audio/canorus/tdt_config.h"

namespace tessel::canorus {

// Token id to vocabulary piece.
using Vocabulary = std::unordered_map<std::int64_t, std::string>;

namespace ASRConstants {

inline constexpr std::int64_t sampleRate = 16000;
inline constexpr std::int64_t maxModelSamples = 240000;
inline constexpr double maxDurationSeconds = 15.0;
inline constexpr double minimumAudioDurationSeconds = 0.3;
inline constexpr std::int64_t melHopSize = 160;
inline constexpr std::int64_t encoderSubsampling = 8;
inline constexpr std::int64_t samplesPerEncoderFrame = 1280;
inline constexpr double secondsPerEncoderFrame = 0.08;
inline constexpr std::int64_t encoderHiddenSize = 1024;
inline constexpr std::int64_t decoderHiddenSize = 640;
inline constexpr std::int64_t standardOverlapFrames = 25;
inline constexpr std::string_view sentencePieceWordBoundary = "\u2581";
inline constexpr float minConfidence = 0.1f;
inline constexpr float maxConfidence = 1.0f;
inline const std::vector<std::int64_t> punctuationTokens = {7883, 7956, 8020};
// ".", "?", "!", and the ideographic full stop, full-width question and exclamation marks.
inline const std::set<std::string> sentenceFinalPunctuation = {".",      "?",      "!",
                                                               "\u3002", "\uFF1F", "\uFF01"};

// The sample count divided by 1280, rounded up (toward positive infinity).
std::int64_t calculateEncoderFrames(std::int64_t samples);
// rate x 0.3, truncated toward zero; throws std::out_of_range when that does not fit 64 bits.
std::int64_t minimumRequiredSamples(std::int64_t sampleRate);
// The ids whose piece, less one leading U+2581 or else one leading space, is sentence-final
// punctuation.
std::set<std::int64_t> punctuationTokenIds(const Vocabulary& vocabulary);

}  // namespace ASRConstants

// The settings of a recogniser. A plain value; the constructor clamps two fields.
struct ASRConfig {
    std::int64_t sampleRate = 16000;
    TdtConfig tdtConfig = TdtConfig::defaultConfig();
    std::int64_t encoderHiddenSize = 1024;
    std::int64_t parallelChunkConcurrency = 4;
    bool streamingEnabled = true;              // read by nothing
    std::int64_t streamingThreshold = 480000;  // read by nothing
    std::optional<bool> melChunkContextOverride;
    bool dualDecodeArbitration = false;
    bool seamGapRepair = true;
    double seamGapRepairMinGapSeconds = 1.5;

    ASRConfig() = default;
    // Stores the fields as given, except that a parallelChunkConcurrency below 1 becomes 1 and
    // a seamGapRepairMinGapSeconds below 0.5 (or not a number) becomes 0.5.
    ASRConfig(std::int64_t sampleRate, TdtConfig tdtConfig, std::int64_t encoderHiddenSize,
              std::int64_t parallelChunkConcurrency, bool streamingEnabled,
              std::int64_t streamingThreshold, std::optional<bool> melChunkContextOverride,
              bool dualDecodeArbitration, bool seamGapRepair, double seamGapRepairMinGapSeconds);

    // `ASRConfig.default`: one process-wide value built on first use; each reader gets a copy.
    static ASRConfig defaultConfig();

    bool operator==(const ASRConfig&) const = default;
};

}  // namespace tessel::canorus
