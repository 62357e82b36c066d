#include "audio/canorus/audio_sample_source.h"

#include <algorithm>

namespace tessel::canorus {

void ArrayAudioSampleSource::copySamples(float* into, std::int64_t offset,
                                         std::int64_t count) const {
    const std::int64_t size = std::int64_t(samples.size());
    if (count < 1 || size == 0) return;
    offset = std::max<std::int64_t>(offset, 0);
    if (offset >= size) return;
    const float* from = samples.data() + offset;
    if (from == into) return;
    std::copy_n(from, std::min(count, size - offset), into);
}

std::vector<float> readSamples(const AudioSampleSource& source, std::int64_t offset,
                               std::int64_t count) {
    std::vector<float> buffer(std::size_t(std::max<std::int64_t>(count, 0)), 0.0f);
    if (count > 0) source.copySamples(buffer.data(), offset, count);
    return buffer;
}

float sumOfSquares(const AudioSampleSource& source, std::int64_t offset, std::int64_t count,
                   std::vector<float>& buffer) {
    buffer.assign(std::size_t(std::max<std::int64_t>(count, 0)), 0.0f);
    if (count > 0) source.copySamples(buffer.data(), offset, count);
    float sum = 0;
    for (float sample : buffer) sum += sample * sample;
    return sum;
}

}  // namespace tessel::canorus
