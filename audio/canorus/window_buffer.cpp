#include "audio/canorus/window_buffer.h"

#include <algorithm>

#include "audio/canorus/asr_constants.h"
#include "audio/canorus/ml_array_cache.h"

namespace tessel::canorus {

WindowBuffer::~WindowBuffer() {
    if (pooled_) sharedMLArrayCache().returnArray(std::move(pooled_));
}

std::span<const float> WindowBuffer::read(const AudioSampleSource& source, std::int64_t offset,
                                          std::int64_t count) {
    constexpr std::int64_t capacity = ASRConstants::maxModelSamples;
    std::span<float> window;
    if (count <= capacity) {
        if (!pooled_)
            pooled_ =
                sharedMLArrayCache().getArray({capacity}, coreml::MLMultiArrayDataType::float32);
        window = {static_cast<float*>(pooled_->dataPointer()), std::size_t(capacity)};
    } else {  // no layout of the recogniser makes such a window
        oversized_.resize(std::size_t(count));
        window = oversized_;
    }
    // Zeroed first: a source leaves the positions it does not copy as they were.
    std::fill(window.begin(), window.end(), 0.0f);
    if (count > 0) source.copySamples(window.data(), offset, count);
    return window;
}

}  // namespace tessel::canorus
