#pragma once
// `AsrManager`: the batch recogniser. It holds an adopted model set and everything a
// transcription needs besides the audio and the decoder state. A transcription, a model
// adoption and a clean-up run one at a time; decodes run one at a time in the recogniser's
// decode context, which a running transcription does not hold, so that the long path can
// decode a window on the calling recogniser while its transcription waits for the windows.
// Field reads take a short lock of their own. Creation, reset and clean-up start fire-and-forget
// tasks on the task runtime that reach the shared array cache and the progress emitter through
// owned references; nothing waits for them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/canorus/app_logger.h"
#include "audio/canorus/asr_constants.h"
#include "audio/canorus/asr_models.h"
#include "audio/canorus/asr_result.h"
#include "audio/canorus/progress_emitter.h"
#include "audio/canorus/tdt_decoder.h"
#include "audio/canorus/tdt_decoder_state.h"
#include "base/mutex.h"
#include "platform/coreml/features.h"
#include "platform/coreml/model.h"

namespace tessel::canorus {

class AsrManager {
public:
    // How a decode treats the window's length; a set of options held as a bit mask.
    struct InferenceLengthPolicy {
        std::uint32_t rawValue = 0;

        // "mel_length" of the encoder becomes the time extent of its "mel".
        static const InferenceLengthPolicy encoderFull;
        // "audio_length" of the preprocessor becomes the buffer's length.
        static const InferenceLengthPolicy preprocessorFull;
        // The end of the actual audio is cut back and silenced.
        static const InferenceLengthPolicy trimmedTail;

        bool contains(InferenceLengthPolicy other) const {
            return (rawValue & other.rawValue) == other.rawValue;
        }
        InferenceLengthPolicy operator|(InferenceLengthPolicy other) const {
            return {rawValue | other.rawValue};
        }
        bool operator==(const InferenceLengthPolicy&) const = default;
        // The members' names in the order encoderFull, preprocessorFull, trimmedTail joined
        // by "+"; "actual" for the empty set.
        std::string description() const;
    };

    // The arguments of one window's decode besides the length policy and the decoder state.
    struct InferenceArguments {
        std::span<const float> samples = {};  // the window, already padded by the caller
        std::optional<std::int64_t> originalLength = std::nullopt;     // real samples; absent: all
        std::optional<std::int64_t> actualAudioFrames = std::nullopt;  // absent: from the length
        std::int64_t contextFrameAdjustment = 0;
        bool isLastChunk = false;
        std::int64_t globalFrameOffset = 0;
        std::optional<Language> language = std::nullopt;
        std::optional<std::int64_t> emitTokensAfterGlobalFrame = std::nullopt;
        std::optional<std::int64_t> initialTimeIndexOverride = std::nullopt;
    };

    struct InferenceResult {
        TdtHypothesis hypothesis;
        std::int64_t encoderSequenceLength = 0;  // element 0 of "encoder_length"
    };

    // Adopts `models` when given (without logging), then starts two fire-and-forget tasks:
    // prewarming the shared array cache with [1, 240000] float32, [1] int32 and [2, 1, 640]
    // float32, and opening a progress session. Never fails.
    explicit AsrManager(ASRConfig config = ASRConfig::defaultConfig(),
                        std::optional<AsrModels> models = std::nullopt);
    ~AsrManager() = default;
    AsrManager(const AsrManager&) = delete;
    AsrManager& operator=(const AsrManager&) = delete;

    // The adopted version's decoder layer count; 2 with no model set.
    std::int64_t decoderLayerCount() const;
    // The configuration's override when present; else true with no model set, false for v3.
    bool melChunkContext() const;
    // Prediction options with empty output backings, made on the first call and then kept.
    std::shared_ptr<coreml::MLPredictionOptions> predictionOptions();

    // Whether the preprocessor, decoder and joint (and, unless fused, the encoder) are set.
    bool isAvailable() const;
    // Adopts the set (a later call replaces an earlier one), with its vocabulary and
    // punctuation ids. Logs two info lines.
    void loadModels(const AsrModels& models);
    // Starts a fire-and-forget task that empties the shared array cache.
    void reset();
    // Drops the model set and the model references, empties the shared array cache in a
    // fire-and-forget task and logs; keeps the vocabulary and punctuation ids. Waits for a
    // running transcription to end first.
    void cleanup();

    // Transcribes 16 kHz mono samples: one window up to 240000 samples, overlapping windows
    // decoded in parallel beyond. For more than 240000 samples it opens the progress session
    // first and finishes it, or fails it with the error, afterwards. One transcription runs
    // at a time per recogniser.
    ASRResult transcribe(const std::vector<float>& samples, TdtDecoderState& decoderState,
                         std::optional<Language> language = std::nullopt);
    // The work of transcribe without the progress session. Fails with
    // ASRError::notInitialized without a complete model set and ASRError::invalidAudioData
    // for fewer than sampleRate x 0.3 samples, in that order and before any work, then with
    // the errors of decoding. The short path decodes on `decoderState` (guarded by the
    // empty-decode recovery); the long path neither reads nor changes it.
    ASRResult transcribeWithState(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                  std::optional<Language> language = std::nullopt);

    // Runs fn in the recogniser's decode context: one decode at a time on this recogniser.
    template <typename F>
    auto serially(F&& fn) {
        MutexLock lock(decodeMutex_);
        return fn();
    }

    // One window through preprocessor, encoder and the TDT decoder, which updates
    // `decoderState` in place. Fails with ASRError (notInitialized without models,
    // processingFailed for missing encoder outputs or inputs), the platform's and the
    // decoder's errors, or CancellationError; the sample array taken from the shared cache
    // goes back to it on every path.
    InferenceResult runInference(const InferenceArguments& arguments,
                                 InferenceLengthPolicy lengthPolicy, TdtDecoderState& decoderState);

    // runInference with the empty policy, guarded by the empty-decode recovery
    // (empty_decode_recovery.h): when the samples allow it, a snapshot of the state is taken
    // first, and an empty first decode is retried from a new copy of it under each recovery
    // policy in order until one is credible (then logged, and the caller's state replaced by
    // that copy). `actualLength` is the
    // window's real sample count. Errors of copies and retries are passed on.
    InferenceResult runInferenceRecoveringEmptyDecode(const InferenceArguments& arguments,
                                                      std::int64_t actualLength,
                                                      TdtDecoderState& decoderState);

    // The pieces of the ids (unknown ids and empty pieces skipped) joined, U+2581 as a space,
    // spaces and tabs trimmed from both ends.
    std::string convertTokensToText(const std::vector<std::int64_t>& tokenIds) const;
    // Per-token start and end seconds, sorted by timestamp, moved earlier by the emission delay
    // that TDT_EMISSION_DELAY_FRAMES gives (read on every call; 1 when absent or not an
    // integer). Empty when there are no tokens or the timestamps or confidences do not match
    // them in number.
    std::vector<TokenTiming> createTokenTimings(
        const std::vector<std::int64_t>& tokenIds, const std::vector<std::int64_t>& timestamps,
        const std::vector<float>& confidences,
        const std::vector<std::int64_t>& tokenDurations) const;
    // 0.1 for an empty result; 0.5 (with a warning) when the confidences are missing or do not
    // match tokenCount; else their mean, clamped to [0.1, 1.0].
    float calculateConfidence(std::int64_t tokenCount, bool isEmpty,
                              const std::vector<float>& tokenConfidences) const;

    const AppLogger& logger() const { return logger_; }
    const ASRConfig& config() const { return config_; }
    std::optional<AsrModels> asrModels() const;
    // The adopted set's version, without copying the set and its vocabulary.
    std::optional<AsrModelVersion> adoptedVersion() const;
    std::shared_ptr<coreml::MLModel> preprocessorModel() const;
    std::shared_ptr<coreml::MLModel> encoderModel() const;
    std::shared_ptr<coreml::MLModel> decoderModel() const;
    std::shared_ptr<coreml::MLModel> jointModel() const;
    std::shared_ptr<const Vocabulary> vocabulary() const;
    std::set<std::int64_t> punctuationTokenIds() const;
    const std::shared_ptr<ProgressEmitter>& progressEmitter() const { return progressEmitter_; }

private:
    // Takes the set by value: a recogniser made with a set moves it in, and copies its
    // vocabulary only once.
    void adopt(AsrModels models) EXCLUDES(mutex_);

    const AppLogger logger_{"ASR"};
    const ASRConfig config_;
    mutable Mutex mutex_;
    // Held by a whole transcription, by model adoption and by clean-up.
    Mutex operationMutex_;
    // The decode context; never taken while operationMutex_ is awaited.
    Mutex decodeMutex_;
    std::shared_ptr<coreml::MLModel> preprocessorModel_ GUARDED_BY(mutex_);
    std::shared_ptr<coreml::MLModel> encoderModel_ GUARDED_BY(mutex_);
    std::shared_ptr<coreml::MLModel> decoderModel_ GUARDED_BY(mutex_);
    std::shared_ptr<coreml::MLModel> jointModel_ GUARDED_BY(mutex_);
    std::optional<AsrModels> asrModels_ GUARDED_BY(mutex_);
    const std::shared_ptr<ProgressEmitter> progressEmitter_ = std::make_shared<ProgressEmitter>();
    std::shared_ptr<const Vocabulary> vocabulary_ GUARDED_BY(mutex_) =
        std::make_shared<const Vocabulary>();
    std::set<std::int64_t> punctuationTokenIds_ GUARDED_BY(mutex_){
        ASRConstants::punctuationTokens.begin(), ASRConstants::punctuationTokens.end()};
    std::shared_ptr<coreml::MLPredictionOptions> predictionOptions_ GUARDED_BY(mutex_);
};

}  // namespace tessel::canorus
