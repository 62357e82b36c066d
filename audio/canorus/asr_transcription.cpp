// The transcription entry: the input checks, the choice between one window and the long path,
// the short path's padding and result, and the progress session of long inputs.

#include <chrono>
#include <exception>

#include "audio/canorus/asr_error.h"
#include "audio/canorus/asr_manager.h"
#include "audio/canorus/blank_text.h"
#include "audio/canorus/chunk_processor.h"

namespace tessel::canorus {

// The operation mutex is held for the whole call, so cleanup() waits until a running transcription
// has finished. Only inputs longer than one model window touch the progress session; shorter ones
// return at once and leave it as it was.
ASRResult AsrManager::transcribe(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                 std::optional<Language> language) {
    MutexLock operation(operationMutex_);
    const bool long_ = std::int64_t(samples.size()) > ASRConstants::maxModelSamples;
    if (!long_) return transcribeWithState(samples, decoderState, std::move(language));
    progressEmitter_->ensureSession();
    // On failure the session is failed with the caught exception and then the same exception is
    // rethrown, so the caller still receives the original error.
    try {
        ASRResult result = transcribeWithState(samples, decoderState, std::move(language));
        progressEmitter_->finishSession();
        return result;
    } catch (...) {
        progressEmitter_->failSession(std::current_exception());
        throw;
    }
}

ASRResult AsrManager::transcribeWithState(const std::vector<float>& samples,
                                          TdtDecoderState& decoderState,
                                          std::optional<Language> language) {
    // Availability is checked before length, so an uninitialised recogniser reports "not
    // initialized" even for input that is too short.
    if (!isAvailable()) throw ASRError::notInitialized();
    const std::int64_t n = std::int64_t(samples.size());
    if (n < ASRConstants::minimumRequiredSamples(config_.sampleRate))
        throw ASRError::invalidAudioData();
    const auto startTime = std::chrono::steady_clock::now();

    if (n > ASRConstants::maxModelSamples) {
        ChunkProcessor processor{
            .sampleSource = std::make_shared<ArrayAudioSampleSource>(samples),
            .totalSamples = n,
            .logger = AppLogger("ChunkProcessor"),
            .overlapSeconds = defaultOverlapSeconds,
            .melContextSamples = defaultMelContextSamples,
            .noMelWarmupPrefixFrames = 0,
        };
        // Held weakly: a handler that outlives the recogniser's emitter writes nothing.
        std::weak_ptr<ProgressEmitter> emitter = progressEmitter_;
        // The handler locks the weak pointer on each report, so reports stop once the emitter is
        // gone.
        auto progress = [emitter](double fraction) {
            if (auto held = emitter.lock()) held->report(fraction);
        };
        return processor.process(*this, startTime, progress, language);
    }

    // Pad to the frame grid when that stays within one window, then to the model window.
    const std::int64_t frame = ASRConstants::samplesPerEncoderFrame;
    // Rounds up to whole encoder frames. For example, 4800 samples become (4800 + 1279) / 1280 *
    // 1280 = 5120, which is four frames. 239361 samples would round to 240640, which is past the
    // 240000-sample window, so the length stays 239361.
    std::int64_t length = (n + frame - 1) / frame * frame;
    if (length <= n || length > ASRConstants::maxModelSamples) length = n;
    std::vector<float> padded = samples;
    // The model always receives a full window, with zeros after the input. originalLength tells it
    // how much of that window counts.
    padded.resize(std::size_t(ASRConstants::maxModelSamples), 0.0f);

    InferenceArguments arguments{.samples = padded,
                                 .originalLength = length,
                                 .isLastChunk = true,
                                 .globalFrameOffset = 0,
                                 .language = language};
    // The caller's decoder state is passed by reference, so after decoding it holds the last
    // emitted token.
    InferenceResult decoded = serially(
        [&] { return runInferenceRecoveringEmptyDecode(arguments, length, decoderState); });
    const double processingTime =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();

    const TdtHypothesis& hypothesis = decoded.hypothesis;
    ASRResult result;
    result.text = convertTokensToText(hypothesis.ySequence);
    result.tokenTimings =
        createTokenTimings(hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences,
                           hypothesis.tokenDurations);
    result.confidence = calculateConfidence(std::int64_t(hypothesis.ySequence.size()),
                                            isBlank(result.text), hypothesis.tokenConfidences);
    // Duration uses the unpadded count. For example, 16000 samples at 16 kHz give 1.0 s.
    result.duration = double(n) / double(config_.sampleRate);
    result.processingTime = processingTime;
    return result;
}

}  // namespace tessel::canorus
