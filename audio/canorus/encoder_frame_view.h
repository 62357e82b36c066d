#pragma once
// A validated view of the encoder's "encoder" output ([1, T, H] or [1, H, T], any strides)
// that copies one frame of H floats at a time with a strided copy, never the whole output.

#include <cstdint>
#include <memory>

#include "platform/coreml/multi_array.h"

namespace tessel::canorus {

struct EncoderFrameView {
    // Checks, in order: rank 3 ("Invalid encoder output shape: [..]"), batch 1 ("Unsupported
    // batch dimension: n"), which axis has expectedHiddenSize ("Encoder hidden size mismatch:
    // [..], expected n"; axis 1 wins when both have it), at least one frame in min(time extent,
    // validLength) ("Encoder output has no frames"), float32 ("Unsupported encoder output type:
    // <type>"). Every failure is ASRError::processingFailed.
    EncoderFrameView(std::shared_ptr<coreml::MLMultiArray> encoderOutput, std::int64_t validLength,
                     std::int64_t expectedHiddenSize);

    // Writes frame `index` to destination[0], destination[destinationStride], ... (hiddenSize
    // floats). Fails with ASRError::processingFailed, writing nothing, for an index outside
    // 0 ..< count, a hidden stride of 0, or a size or stride beyond 32 bits.
    void copyFrame(std::int64_t index, float* destination, std::int64_t destinationStride) const;

    std::int64_t hiddenSize;
    std::int64_t count;
    std::shared_ptr<coreml::MLMultiArray> array;
    std::int64_t timeAxis;
    std::int64_t hiddenAxis;
    std::int64_t timeStride;
    std::int64_t hiddenStride;
    std::int64_t timeBaseOffset;
    const float* basePointer;
};

}  // namespace tessel::canorus
