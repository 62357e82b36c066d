/*
 * Wraps a batch-1, three-dimensional float32 encoder output and copies single frames out of it as
 * hidden-size vectors. The constructor checks the shape and takes as the hidden axis whichever of
 * axes 1 and 2 equals the expected hidden size. It then records both strides and clamps the frame
 * count to the valid length. copyFrame uses those fields to find a frame, then copies it with
 * memmove when both sides are contiguous and with a strided BLAS copy otherwise.
 */
#include "audio/canorus/encoder_frame_view.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/canorus/asr_error.h"
#include "platform/accelerate/blas.h"

namespace tessel::canorus {
namespace {

// Renders a shape for error messages, for example {1, 2, 3} as "[1, 2, 3]".
std::string listText(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? ", " : "") + std::to_string(values[i]);
    return text + "]";
}

// The BLAS copy takes its count and strides as int, so each of them must fit in 32 bits.
bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

EncoderFrameView::EncoderFrameView(std::shared_ptr<coreml::MLMultiArray> encoderOutput,
                                   std::int64_t validLength, std::int64_t expectedHiddenSize)
    : hiddenSize(expectedHiddenSize), array(std::move(encoderOutput)) {
    const std::vector<std::int64_t>& shape = array->shape();
    if (shape.size() != 3)
        throw ASRError::processingFailed("Invalid encoder output shape: " + listText(shape));
    if (shape[0] != 1)
        throw ASRError::processingFailed("Unsupported batch dimension: " +
                                         std::to_string(shape[0]));
    // When both axes match the hidden size, axis 1 is taken as the hidden axis.
    if (shape[1] == expectedHiddenSize) {
        hiddenAxis = 1;
        timeAxis = 2;
    } else if (shape[2] == expectedHiddenSize) {
        hiddenAxis = 2;
        timeAxis = 1;
    } else {
        throw ASRError::processingFailed("Encoder hidden size mismatch: " + listText(shape) +
                                         ", expected " + std::to_string(expectedHiddenSize));
    }
    timeStride = array->strides()[std::size_t(timeAxis)];
    hiddenStride = array->strides()[std::size_t(hiddenAxis)];
    const std::int64_t timeExtent = shape[std::size_t(timeAxis)];
    // A valid length past the time extent is clamped to that extent. A valid length of 0 or less
    // leaves no frames and fails.
    count = std::min(timeExtent, validLength);
    if (count < 1) throw ASRError::processingFailed("Encoder output has no frames");
    if (array->dataType() != coreml::MLMultiArrayDataType::float32)
        throw ASRError::processingFailed("Unsupported encoder output type: " +
                                         coreml::description(array->dataType()));
    basePointer = static_cast<const float*>(array->dataPointer());
    // The platform refuses non-positive strides, so the offset is 0 for every array it makes;
    // the rule stays for a time axis stored backwards.
    timeBaseOffset = timeStride >= 0 ? 0 : timeStride * (timeExtent - 1);
}

void EncoderFrameView::copyFrame(std::int64_t index, float* destination,
                                 std::int64_t destinationStride) const {
    if (index < 0 || index >= count)
        throw ASRError::processingFailed("Encoder frame index out of range: " +
                                         std::to_string(index));
    // Strides count floats, so a frame starts `index` time strides past the base.
    const float* source = basePointer + (index * timeStride + timeBaseOffset);
    if (hiddenStride == 0) throw ASRError::processingFailed("Invalid hidden stride: 0");
    if (!fitsInt32(hiddenSize))
        throw ASRError::processingFailed("Hidden size exceeds supported range");
    if (!fitsInt32(hiddenStride))
        throw ASRError::processingFailed("Hidden stride exceeds supported range");
    if (!fitsInt32(destinationStride))
        throw ASRError::processingFailed("Destination stride exceeds supported range");
    // memmove copies hiddenSize contiguous floats and allows the ranges to overlap; a frame
    // already at the destination is left as it is.
    if (hiddenStride == 1 && destinationStride == 1) {
        if (source != destination)
            std::memmove(destination, source, std::size_t(hiddenSize) * sizeof(float));
        return;
    }
    accelerate::cblas_scopy(int(hiddenSize), source, int(hiddenStride), destination,
                            int(destinationStride));
}

}  // namespace tessel::canorus
