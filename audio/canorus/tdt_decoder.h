#pragma once
// Greedy token-and-duration transducer (TDT) decoding of one window's encoder output into
// tokens with global frame timestamps, durations and confidences.
//
// A decode runs on the calling thread, takes no lock and checks the task's cancellation before
// every joint step. The state and all buffers belong to the decode; the models may be shared
// with decodes of other windows running at the same time.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/canorus/app_logger.h"
#include "audio/canorus/asr_constants.h"
#include "audio/canorus/tdt_decoder_state.h"
#include "audio/canorus/tdt_model_inference.h"
#include "platform/coreml/model.h"

namespace tessel::canorus {

// A language hint. Nothing in this system passes one, and decoding takes no notice of it.
struct Language {
    std::string identifier;
};

// One decoded token as the rest of the engine passes it on.
struct TimedToken {
    std::int64_t token = 0;      // vocabulary id
    std::int64_t timestamp = 0;  // global encoder frame at which it was decoded
    float confidence = 0;        // in [0, 1]
    std::int64_t duration = 0;   // frames
    bool operator==(const TimedToken&) const = default;
};

struct TdtHypothesis {
    float score = 0;  // sum of the emitted tokens' confidences
    std::vector<std::int64_t> ySequence;
    // A plain copy of the state taken when the decode began: its arrays are the state's own.
    std::optional<TdtDecoderState> decState;
    std::vector<std::int64_t> timestamps;  // global frames, one per emitted token
    std::vector<std::int64_t> tokenDurations;
    std::vector<float> tokenConfidences;
    // Tokens decoded before the emitTokensAfterGlobalFrame frame, and their global frames.
    std::vector<std::int64_t> suppressedTokens;
    std::vector<std::int64_t> suppressedTimestamps;
    // The last token decoded (emitted or suppressed), else the state's on entry; absent after
    // the two early returns.
    std::optional<std::int64_t> lastToken;
};

struct TdtDecoderV3 {
    AppLogger logger{"TDT"};  // the decoding writes nothing to it
    ASRConfig config;
    TdtModelInference modelInference;

    // The named multi-array of a model output, or ASRError::processingFailed(errorMessage)
    // when the feature or its array is missing.
    static std::shared_ptr<coreml::MLMultiArray> extractFeatureValue(
        const coreml::MLFeatureProvider& from, const std::string& key,
        const std::string& errorMessage);

    // Decodes frames [start, min(encoderSequenceLength, actualAudioFrames)) of `encoderOutput`
    // ([1, T, H] or [1, H, T]), updating `decoderState` in place, and for a last window flushes
    // the end of the audio. The start frame is initialTimeIndexOverride when given; else, for a
    // state with a timeJump, 25 when timeJump and contextFrameAdjustment are both 0 and
    // otherwise max(0, timeJump + contextFrameAdjustment); else contextFrameAdjustment.
    // Timestamps are window frames plus globalFrameOffset; tokens at global frames before
    // emitTokensAfterGlobalFrame are suppressed (they still feed the decoder). A null
    // punctuationTokenIds means {7883, 7956, 8020}. `language` and `vocabulary` have no effect.
    // A fresh state is primed with the blank and keeps no decoder output afterwards; a state
    // that enters with a lastToken and no cached output runs the decoder on that token once,
    // and keeps the output for its final lastToken unless that is punctuation or the window
    // is the last.
    // Fails with the steps' errors, the frame view's and CancellationError.
    TdtHypothesis decodeWithTimings(
        const std::shared_ptr<coreml::MLMultiArray>& encoderOutput,
        std::int64_t encoderSequenceLength, std::int64_t actualAudioFrames,
        const coreml::MLModel& decoderModel, const coreml::MLModel& jointModel,
        TdtDecoderState& decoderState, std::int64_t contextFrameAdjustment, bool isLastChunk,
        std::int64_t globalFrameOffset, const std::optional<Language>& language,
        const Vocabulary* vocabulary, const std::set<std::int64_t>* punctuationTokenIds,
        std::optional<std::int64_t> emitTokensAfterGlobalFrame,
        std::optional<std::int64_t> initialTimeIndexOverride) const;
};

}  // namespace tessel::canorus
