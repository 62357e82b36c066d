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

}  // namespace tessel::canorus
