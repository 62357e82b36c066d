/*
 * Runs the two per-step model calls of greedy TDT decoding on buffers made once per decode, and
 * checks what comes back. The decoder step writes the token into `targets` and feeds the state's
 * LSTM arrays both as inputs and as output backings, so the new state lands in place.
 * `normalizeDecoderProjection` turns the decoder output into the joint's `[1, hidden, 1]` input
 * with one strided copy. The joint step copies one encoder frame into the provider's array,
 * predicts and reads three one-element outputs. Both steps share `predictionOptions`, and each
 * rewrites its output backings just before predicting.
 */
#include "audio/canorus/tdt_model_inference.h"

#include <cmath>
#include <limits>

#include "audio/canorus/ane_memory.h"
#include "audio/canorus/asr_constants.h"
#include "audio/canorus/asr_error.h"
#include "audio/canorus/tdt_decoder.h"
#include "platform/accelerate/blas.h"

namespace tessel::canorus {
namespace {

using coreml::MLFeatureValue;
using coreml::MLMultiArray;
using coreml::MLMultiArrayDataType;

// The decoder hidden size; it is used both to find the hidden axis and as the element count of the
// copy.
constexpr std::int64_t hidden = ASRConstants::decoderHiddenSize;

// Formats a shape for error messages: {1, 2, 3} gives "[1, 2, 3]", and an empty shape gives "[]".
std::string bracketed(const std::vector<std::int64_t>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

// The BLAS copy takes `int` strides, so a 64-bit stride must pass this before it is narrowed.
bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

std::shared_ptr<MLMultiArray> scalarArray(std::vector<std::int64_t> shape,
                                          MLMultiArrayDataType type) {
    return MLMultiArray::make(std::move(shape), type);
}

// Element 0 converted by the array's own element type (an int32 output is exact; a float
// output is truncated), never reinterpreted.
std::int64_t integerElement(const MLMultiArray& array, const char* name) {
    // The value is read as a double whatever the element type, so an int32 token id arrives
    // exactly.
    double value = array.value(0);
    // Converting NaN or infinity to an integer is undefined, so such values are rejected first.
    if (!std::isfinite(value))
        throw ASRError::processingFailed(std::string("Joint decision output ") + name +
                                         " holds no integer");
    // The clamp bound sits just inside the int64 range, so the conversion stays defined; 3.7
    // becomes 3 and -2.5 becomes -2.
    return std::int64_t(std::clamp(std::trunc(value), -9.2e18, 9.2e18));
}

}  // namespace

ReusableJointInputProvider::ReusableJointInputProvider(std::shared_ptr<MLMultiArray> encoderStep,
                                                       std::shared_ptr<MLMultiArray> decoderStep)
    : encoderStep(std::move(encoderStep)), decoderStep(std::move(decoderStep)) {}

std::set<std::string> ReusableJointInputProvider::featureNames() const {
    return {"encoder_step", "decoder_step"};
}

// The same arrays are handed out on every call, so data refilled in place is seen without
// rebuilding the provider.
std::optional<MLFeatureValue> ReusableJointInputProvider::featureValue(
    const std::string& name) const {
    if (name == "encoder_step") return MLFeatureValue(encoderStep);
    if (name == "decoder_step") return MLFeatureValue(decoderStep);
    return std::nullopt;
}

TdtStepBuffers TdtStepBuffers::make(std::int64_t encoderHiddenSize) {
    TdtStepBuffers buffers;
    buffers.targets = scalarArray({1, 1}, MLMultiArrayDataType::int32);
    buffers.targetLength = scalarArray({1}, MLMultiArrayDataType::int32);
    // Always 1, because each decoder step feeds exactly one token.
    buffers.targetLength->setValue(0, 1);
    buffers.encoderStep = ANEMemoryUtils::createAlignedArray({1, encoderHiddenSize, 1},
                                                             MLMultiArrayDataType::float32, true);
    buffers.decoderStep =
        ANEMemoryUtils::createAlignedArray({1, hidden, 1}, MLMultiArrayDataType::float32, true);
    buffers.tokenIdBacking = scalarArray({1, 1, 1}, MLMultiArrayDataType::int32);
    buffers.probabilityBacking = scalarArray({1, 1, 1}, MLMultiArrayDataType::float32);
    buffers.durationBacking = scalarArray({1, 1, 1}, MLMultiArrayDataType::int32);
    return buffers;
}

std::shared_ptr<MLMultiArray> TdtModelInference::runDecoderStep(
    std::int64_t token, TdtDecoderState& state, const coreml::MLModel& decoderModel,
    const TdtStepBuffers& buffers) const {
    // This overwrites the single target slot, so the buffer can be reused for every token.
    buffers.targets->setValue(0, double(token));
    coreml::MLDictionaryFeatureProvider input(
        {{"targets", MLFeatureValue(buffers.targets)},
         {"target_length", MLFeatureValue(buffers.targetLength)},
         {"h_in", MLFeatureValue(state.hiddenState)},
         {"c_in", MLFeatureValue(state.cellState)}});
    // The model writes the new state over the arrays it has just read.
    predictionOptions->outputBackings = {{"h_out", state.hiddenState}, {"c_out", state.cellState}};
    // The assignment above replaced every backing, so no joint backings left from a previous step
    // apply to this prediction.
    auto output = decoderModel.prediction(input, *predictionOptions);
    state.update(*output);
    // The state is updated before the output is checked, so a missing "decoder" output still
    // leaves the new LSTM state in place.
    return TdtDecoderV3::extractFeatureValue(*output, "decoder", "Invalid decoder output");
}

std::shared_ptr<MLMultiArray> TdtModelInference::normalizeDecoderProjection(
    const MLMultiArray& projection, std::shared_ptr<MLMultiArray> destination) {
    const std::vector<std::int64_t>& shape = projection.shape();
    if (shape.size() != 3)
        throw ASRError::processingFailed("Invalid decoder projection rank: " + bracketed(shape));
    if (shape[0] != 1)
        throw ASRError::processingFailed("Unsupported decoder batch dimension: " +
                                         std::to_string(shape[0]));
    if (projection.dataType() != MLMultiArrayDataType::float32)
        throw ASRError::processingFailed("Unsupported decoder projection type: " +
                                         coreml::description(projection.dataType()));
    std::size_t hiddenAxis, timeAxis;
    // Axis 2 is checked first. [1, 1, H] gives hidden axis 2, and [1, H, 1] falls to the second
    // branch. [1, H, H] takes axis 2, then fails the time-axis check.
    if (shape[2] == hidden) {
        hiddenAxis = 2;
        timeAxis = 1;
    } else if (shape[1] == hidden) {
        hiddenAxis = 1;
        timeAxis = 2;
    } else {
        throw ASRError::processingFailed("Decoder projection hidden size mismatch: " +
                                         bracketed(shape));
    }
    if (shape[timeAxis] != 1)
        throw ASRError::processingFailed("Decoder projection time axis must be 1: " +
                                         bracketed(shape));
    // The copy writes `hidden` elements at the destination stride, so a caller's array must have
    // exactly this type and shape to keep the writes in bounds.
    if (destination) {
        const std::vector<std::int64_t>& target = destination->shape();
        if (destination->dataType() != MLMultiArrayDataType::float32 ||
            target != std::vector<std::int64_t>{1, hidden, 1}) {
            std::string dimensions;
            for (std::size_t i = 0; i < target.size(); ++i)
                dimensions += (i ? "x" : "") + std::to_string(target[i]);
            throw ASRError::processingFailed("Prepared decoder step shape mismatch: " + dimensions);
        }
    } else {
        destination =
            ANEMemoryUtils::createAlignedArray({1, hidden, 1}, MLMultiArrayDataType::float32, true);
    }
    // The source stride along the hidden axis lets a single copy read either layout; the
    // destination stride along axis 1 respects any padding of the aligned array.
    const std::int64_t sourceStride = projection.strides()[hiddenAxis];
    const std::int64_t destinationStride = destination->strides()[1];
    if (!fitsInt32(sourceStride))
        throw ASRError::processingFailed("Decoder projection stride exceeds supported range");
    if (!fitsInt32(destinationStride))
        throw ASRError::processingFailed("Decoder destination stride exceeds supported range");
    accelerate::cblas_scopy(int(hidden), static_cast<const float*>(projection.dataPointer()),
                            int(sourceStride), static_cast<float*>(destination->dataPointer()),
                            int(destinationStride));
    return destination;
}

TdtJointDecision TdtModelInference::runJointPrepared(
    const EncoderFrameView& encoderFrames, std::int64_t timeIndex,
    const MLMultiArray& /*preparedDecoderStep: read through the provider*/,
    const coreml::MLModel& model, const MLMultiArray& /*encoderStep: written below*/,
    float* encoderDestination, std::int64_t encoderDestinationStride,
    const coreml::MLFeatureProvider& inputProvider, std::shared_ptr<MLMultiArray> tokenIdBacking,
    std::shared_ptr<MLMultiArray> probabilityBacking,
    std::shared_ptr<MLMultiArray> durationBacking) const {
    // The frame is written before predicting because the input provider reads the same array that
    // `encoderDestination` points into.
    encoderFrames.copyFrame(timeIndex, encoderDestination, encoderDestinationStride);
    // Clearing removes the decoder step's "h_out"/"c_out" backings, which would otherwise still be
    // set on the shared options.
    predictionOptions->outputBackings.clear();
    if (tokenIdBacking) predictionOptions->outputBackings["token_id"] = std::move(tokenIdBacking);
    if (probabilityBacking)
        predictionOptions->outputBackings["token_prob"] = std::move(probabilityBacking);
    if (durationBacking) predictionOptions->outputBackings["duration"] = std::move(durationBacking);
    auto output = model.prediction(inputProvider, *predictionOptions);

    auto read = [&](const char* name) {
        auto value = output->featureValue(name);
        if (!value || !value->multiArrayValue())
            throw ASRError::processingFailed(std::string("Joint decision output missing ") + name);
        return value->multiArrayValue();
    };
    auto tokenId = read("token_id");
    auto probability = read("token_prob");
    auto duration = read("duration");
    // Each output must be a single element, because only element 0 is read below.
    if (tokenId->count() != 1 || probability->count() != 1 || duration->count() != 1)
        throw ASRError::processingFailed("Joint decision returned unexpected tensor shapes");
    // The probability is passed on unchecked; `tokenConfidence` is what clamps it later.
    return {integerElement(*tokenId, "token_id"), float(probability->value(0)),
            integerElement(*duration, "duration")};
}

std::shared_ptr<MLMultiArray> TdtDecoderV3::extractFeatureValue(
    const coreml::MLFeatureProvider& from, const std::string& key,
    const std::string& errorMessage) {
    auto value = from.featureValue(key);
    if (!value || !value->multiArrayValue()) throw ASRError::processingFailed(errorMessage);
    return value->multiArrayValue();
}

namespace TdtDurationMapping {
// With bins {0, 1, 2, 3, 4}, bin 2 maps to 2, and bin 5 or -1 throws.
std::int64_t mapDurationBin(std::int64_t bin, const std::vector<std::int64_t>& durationBins) {
    if (bin < 0 || bin >= std::int64_t(durationBins.size()))
        throw ASRError::processingFailed("Duration bin index out of range: " + std::to_string(bin));
    return durationBins[std::size_t(bin)];
}
}  // namespace TdtDurationMapping

float tokenConfidence(float probability) {
    // A NaN or infinite probability yields 0. Otherwise 1.3 becomes 1 and -0.1 becomes 0.
    if (!std::isfinite(probability)) return 0;
    return std::clamp(probability, 0.0f, 1.0f);
}

}  // namespace tessel::canorus
