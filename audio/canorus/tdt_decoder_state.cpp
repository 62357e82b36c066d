/*
 * Builds, copies and refreshes the decoder's two recurrent arrays, shaped [layers, 1,
 * decoderHiddenSize]. make wraps the constructor with a plain-array fallback, from deep-copies,
 * and update adopts a decoder output's arrays.
 */
#include "audio/canorus/tdt_decoder_state.h"

#include "audio/canorus/ane_memory.h"
#include "audio/canorus/asr_constants.h"

namespace tessel::canorus {
namespace {

using coreml::MLMultiArray;
using coreml::MLMultiArrayDataType;

std::vector<std::int64_t> stateShape(std::int64_t decoderLayers) {
    return {decoderLayers, 1, ASRConstants::decoderHiddenSize};
}

}  // namespace

TdtDecoderState::TdtDecoderState(std::int64_t decoderLayers) {
    const auto shape = stateShape(decoderLayers);
    hiddenState = ANEMemoryUtils::createAlignedArray(shape, MLMultiArrayDataType::float32, true);
    // A failure here leaves the constructor by exception, which releases hiddenState.
    cellState = ANEMemoryUtils::createAlignedArray(shape, MLMultiArrayDataType::float32, true);
    // The zeroing makes a fresh state read zero in every element.
    resetData(*hiddenState, 0);
    resetData(*cellState, 0);
}

TdtDecoderState TdtDecoderState::make(std::int64_t decoderLayers) {
    try {
        return TdtDecoderState(decoderLayers);
    } catch (const std::exception&) {
        TdtDecoderState state;
        state.hiddenState =
            MLMultiArray::make(stateShape(decoderLayers), MLMultiArrayDataType::float32);
        state.cellState =
            MLMultiArray::make(stateShape(decoderLayers), MLMultiArrayDataType::float32);
        return state;
    }
}

TdtDecoderState TdtDecoderState::from(const TdtDecoderState& source) {
    TdtDecoderState copy;
    copy.hiddenState =
        MLMultiArray::make(source.hiddenState->shape(), MLMultiArrayDataType::float32);
    copyData(*copy.hiddenState, *source.hiddenState);
    copy.cellState = MLMultiArray::make(source.cellState->shape(), MLMultiArrayDataType::float32);
    copyData(*copy.cellState, *source.cellState);
    copy.lastToken = source.lastToken;
    copy.timeJump = source.timeJump;
    return copy;
}

// Swaps in the output's arrays rather than writing into the current ones, so a plain copy taken
// earlier keeps the old arrays.
void TdtDecoderState::update(const coreml::MLFeatureProvider& decoderOutput) {
    // A feature that is absent or not a multi-array, such as a scalar, is ignored.
    if (auto h = decoderOutput.featureValue("h_out"); h && h->multiArrayValue())
        hiddenState = h->multiArrayValue();
    if (auto c = decoderOutput.featureValue("c_out"); c && c->multiArrayValue())
        cellState = c->multiArrayValue();
}

}  // namespace tessel::canorus
