// Single-window inference: preprocessor, encoder and the TDT decoder over one padded window.

#include <cmath>
#include <cstring>
#include <map>

#include "audio/canorus/asr_error.h"
#include "audio/canorus/asr_manager.h"
#include "audio/canorus/ml_array_cache.h"
#include "audio/canorus/model_inputs.h"
#include "platform/foundation/tasks.h"

namespace tessel::canorus {
namespace {

using coreml::MLFeatureValue;
using coreml::MLMultiArray;
using coreml::MLMultiArrayDataType;

// Gives the window's sample array back to the shared cache however the call ends.
class CacheReturn {
public:
    explicit CacheReturn(std::shared_ptr<MLMultiArray> array) : array_(std::move(array)) {}
    ~CacheReturn() {
        if (array_) sharedMLArrayCache().returnArray(std::move(array_));
    }
    CacheReturn(const CacheReturn&) = delete;
    CacheReturn& operator=(const CacheReturn&) = delete;

private:
    std::shared_ptr<MLMultiArray> array_;
};

// The trimmed tail cuts at least 0.2 s off the actual audio, never below 2 s, on the frame grid.
constexpr std::int64_t trimmedTailSamples = ASRConstants::sampleRate / 5;
constexpr std::int64_t shortestTrimmedSamples = 2 * ASRConstants::sampleRate;

// Rounds up, so a partial frame counts as a whole one: at 1280 samples a frame, 100000 samples
// give ceil(78.125) = 79 frames and 96000 give exactly 75.
std::int64_t framesFor(std::int64_t samples) {
    return std::int64_t(std::ceil(double(samples) / double(ASRConstants::samplesPerEncoderFrame)));
}

// The preprocessor's inputs: "audio_signal" [1, N] (an array of the shared cache holding the
// samples) and "audio_length" [1] int32 (actualLength, or N when absent).
std::shared_ptr<coreml::MLDictionaryFeatureProvider> preparePreprocessorInput(
    std::span<const float> samples, std::optional<std::int64_t> actualLength) {
    const std::int64_t count = std::int64_t(samples.size());
    auto signal = sharedMLArrayCache().getArray({1, count}, MLMultiArrayDataType::float32);
    // An empty span is skipped because its data pointer may be null, which memcpy must not
    // receive; otherwise the copy fills all N elements of the cache array.
    if (!samples.empty())
        std::memcpy(signal->dataPointer(), samples.data(), samples.size() * sizeof(float));
    // Only the signal comes from the shared cache; this one-element length array is made fresh and
    // is not handed back.
    auto length = MLMultiArray::make({1}, MLMultiArrayDataType::int32);
    length->setValue(0, double(actualLength.value_or(count)));
    return createFeatureProvider({{"audio_signal", signal}, {"audio_length", length}});
}

}  // namespace

// Each member is a distinct bit, so the members combine with | and contains tests all of another's
// bits at once.
const AsrManager::InferenceLengthPolicy AsrManager::InferenceLengthPolicy::encoderFull{1};
const AsrManager::InferenceLengthPolicy AsrManager::InferenceLengthPolicy::preprocessorFull{2};
const AsrManager::InferenceLengthPolicy AsrManager::InferenceLengthPolicy::trimmedTail{4};

std::string AsrManager::InferenceLengthPolicy::description() const {
    std::string text;
    // Appends a member's name when its bit is set, with "+" only before the second and later
    // names: the value 5 gives "encoderFull+trimmedTail".
    auto add = [&](InferenceLengthPolicy member, const char* name) {
        if (contains(member)) text += (text.empty() ? "" : "+") + std::string(name);
    };
    add(encoderFull, "encoderFull");
    add(preprocessorFull, "preprocessorFull");
    add(trimmedTail, "trimmedTail");
    return text.empty() ? "actual" : text;
}

AsrManager::InferenceResult AsrManager::runInference(const InferenceArguments& arguments,
                                                     InferenceLengthPolicy lengthPolicy,
                                                     TdtDecoderState& decoderState) {
    std::span<const float> samples = arguments.samples;
    const std::int64_t count = std::int64_t(samples.size());
    // The real sample count, which is not clamped to the buffer; the silencing below clamps its
    // end with min(actual, count) instead.
    const std::int64_t actual = arguments.originalLength.value_or(count);

    const bool trimmed = lengthPolicy.contains(InferenceLengthPolicy::trimmedTail);
    std::int64_t effective = actual;
    std::vector<float> window;  // the callee's own copy, made only when it must change
    if (trimmed) {
        const std::int64_t frame = ASRConstants::samplesPerEncoderFrame;
        // Trace at 16 kHz with 1280-sample frames: actual 100000 gives max(96800, 32000) = 96800,
        // floored to 96000. Actual 20000 gives the floor 32000, which is above the actual length,
        // so effective can exceed actual.
        effective = std::max<std::int64_t>(actual - trimmedTailSamples, shortestTrimmedSamples) /
                    frame * frame;
        // With fewer actual samples than the 2 s floor the range is empty: nothing is silenced.
        const std::int64_t end = std::min(actual, count);
        // The copy is made only when there is a range to silence; otherwise the caller's span is
        // used as is, so the caller's buffer is never written.
        if (effective < end) {
            window.assign(samples.begin(), samples.end());
            std::fill(window.begin() + effective, window.begin() + end, 0.0f);
            // The span now points into the local copy, which lives until the function returns and
            // so outlives the memcpy into the cache array.
            samples = window;
        }
    }

    // With preprocessorFull, "audio_length" is the whole buffer size; otherwise it is effective,
    // which without trimming equals actual.
    auto preprocessorInput = preparePreprocessorInput(
        samples, lengthPolicy.contains(InferenceLengthPolicy::preprocessorFull)
                     ? std::nullopt
                     : std::optional<std::int64_t>(effective));
    // The holder is made right after the array leaves the cache, so a missing model, a
    // cancellation, a prediction error or a bad encoder output all still hand the array back when
    // the function unwinds.
    CacheReturn held(preprocessorInput->featureValue("audio_signal")->multiArrayValue());

    auto preprocessor = preprocessorModel();
    if (!preprocessor) throw ASRError::notInitialized();
    // Cancellation is checked before each model prediction, after the array is already held.
    foundation::checkCancellation();
    auto options = predictionOptions();
    // Without a separate encoder, the preprocessor's own output must carry "encoder" and
    // "encoder_length", since it is what gets checked below.
    std::shared_ptr<coreml::MLFeatureProvider> encoderOutput =
        preprocessor->prediction(*preprocessorInput, *options);
    if (auto encoder = encoderModel()) {
        auto encoderInput = prepareEncoderInput(*encoder, encoderOutput, *preprocessorInput);
        // Replaces the encoder's "mel_length" with the time extent of "mel", so the encoder sees
        // the full padded mel and not just the preprocessor's length.
        if (lengthPolicy.contains(InferenceLengthPolicy::encoderFull))
            encoderInput = declaringFullMelLength(encoderInput);
        foundation::checkCancellation();
        encoderOutput = encoder->prediction(*encoderInput, *options);
    }

    auto encoded = encoderOutput->featureValue("encoder");
    if (!encoded || !encoded->multiArrayValue())
        throw ASRError::processingFailed("Invalid encoder output");
    auto length = encoderOutput->featureValue("encoder_length");
    // An empty or non-numeric length is as unusable as a missing one.
    if (!length || !length->multiArrayValue() || length->multiArrayValue()->count() < 1 ||
        !std::isfinite(length->multiArrayValue()->value(0)))
        throw ASRError::processingFailed("Invalid encoder output length");
    // The clamp keeps the double inside the int64 range before conversion, because converting an
    // out-of-range double to an integer is undefined; 9.2e18 lies just below the int64 maximum.
    const std::int64_t encoderSequenceLength =
        std::int64_t(std::clamp(length->multiArrayValue()->value(0), -9.2e18, 9.2e18));

    // When trimmed, the frame count comes from the trimmed length and any caller-given
    // actualAudioFrames is ignored; otherwise the caller's count wins over ceil(actual / frame),
    // so 12800 samples with actualAudioFrames 8 decode 8 frames, not 10.
    const std::int64_t frames =
        trimmed ? framesFor(effective) : arguments.actualAudioFrames.value_or(framesFor(actual));

    const std::optional<AsrModelVersion> version = adoptedVersion();
    auto decoder = decoderModel();
    auto joint = jointModel();
    // An absent version means no set is adopted; all three are checked before any decoding starts.
    if (!version || !decoder || !joint) throw ASRError::notInitialized();

    ASRConfig settings = config_;
    const std::int64_t versionBlank = blankId(*version);
    const std::int64_t versionHidden = encoderHiddenSize(*version);
    // The config is rebuilt only when its blank id or encoder hidden size differs from the adopted
    // version's values. The rebuilt config carries over the other fields, while its two
    // seam-gap-repair fields come from a default ASRConfig.
    if (settings.tdtConfig.blankId != versionBlank || settings.encoderHiddenSize != versionHidden) {
        TdtConfig tdt = settings.tdtConfig;
        tdt.blankId = versionBlank;
        settings =
            ASRConfig(settings.sampleRate, tdt, versionHidden, settings.parallelChunkConcurrency,
                      settings.streamingEnabled, settings.streamingThreshold,
                      settings.melChunkContextOverride, settings.dualDecodeArbitration,
                      ASRConfig().seamGapRepair, ASRConfig().seamGapRepairMinGapSeconds);
    }
    // A decoder is built on each call, and the settings are moved into it.
    TdtDecoderV3 tdtDecoder{AppLogger("TDT"), std::move(settings), TdtModelInference{}};
    // The shared pointer keeps this vocabulary alive for the whole decode even if an adoption
    // replaces it meanwhile, because the decoder receives only a raw pointer.
    auto vocabularyHeld = vocabulary();
    const std::set<std::int64_t> punctuation = punctuationTokenIds();
    TdtHypothesis hypothesis = tdtDecoder.decodeWithTimings(
        encoded->multiArrayValue(), encoderSequenceLength, frames, *decoder, *joint, decoderState,
        arguments.contextFrameAdjustment, arguments.isLastChunk, arguments.globalFrameOffset,
        arguments.language, vocabularyHeld.get(), &punctuation,
        arguments.emitTokensAfterGlobalFrame, arguments.initialTimeIndexOverride);
    // The result carries the encoder's own reported length, not the frame count the decoder was
    // given.
    return {std::move(hypothesis), encoderSequenceLength};
}

}  // namespace tessel::canorus
