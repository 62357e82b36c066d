/*
 * Copies spans of samples out of a source and sums their squares, either one span at a time or
 * many at once. readSamples and the two sum functions size a buffer, zero it, and then let the
 * source fill it, so positions the source skips count as zero. sumsOfSquares lays up to eight
 * spans end to end in one buffer. It sums each span strictly in sample order, so every result
 * matches sumOfSquares bit for bit, and the reads happen in the same order.
 */
#include "audio/canorus/audio_sample_source.h"

#include <algorithm>

namespace tessel::canorus {

void ArrayAudioSampleSource::copySamples(float* into, std::int64_t offset,
                                         std::int64_t count) const {
    const std::int64_t size = std::int64_t(samples.size());
    // Each early return leaves the destination untouched, so the caller's zeros remain.
    if (count < 1 || size == 0) return;
    offset = std::max<std::int64_t>(offset, 0);
    if (offset >= size) return;
    const float* from = samples.data() + offset;
    if (from == into) return;
    // For example, with 100 samples, an offset of 90 and a count of 20, only 10 samples are
    // copied.
    std::copy_n(from, std::min(count, size - offset), into);
}

std::vector<float> readSamples(const AudioSampleSource& source, std::int64_t offset,
                               std::int64_t count) {
    // A negative count gives an empty buffer and no read.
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

void sumsOfSquares(const AudioSampleSource& source, std::span<const std::int64_t> offsets,
                   std::int64_t count, std::span<float> sums, std::vector<float>& buffer) {
    // Eight sums at a time: enough independent additions to keep the adder busy.
    constexpr std::size_t lanes = 8;
    const std::size_t length = std::size_t(std::max<std::int64_t>(count, 0));
    // Offsets are processed in batches of eight. For example, 21 offsets become batches of 8, 8
    // and 5, and the last batch takes the general loop below.
    for (std::size_t first = 0; first < offsets.size(); first += lanes) {
        const std::size_t spans = std::min(lanes, offsets.size() - first);
        // Reassigning the buffer zeroes it for every batch. Span j starts at j * length.
        buffer.assign(spans * length, 0.0f);
        if (count > 0)
            for (std::size_t j = 0; j < spans; ++j)
                source.copySamples(buffer.data() + j * length, offsets[first + j], count);
        float sum[lanes] = {};
        if (spans == lanes) {
            // Held in registers: an array the compiler keeps in memory would make every
            // addition wait for the store of the one before.
            float s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
            const float* x = buffer.data();
            for (std::size_t i = 0; i < length; ++i) {
                s0 += x[i] * x[i];
                s1 += x[length + i] * x[length + i];
                s2 += x[2 * length + i] * x[2 * length + i];
                s3 += x[3 * length + i] * x[3 * length + i];
                s4 += x[4 * length + i] * x[4 * length + i];
                s5 += x[5 * length + i] * x[5 * length + i];
                s6 += x[6 * length + i] * x[6 * length + i];
                s7 += x[7 * length + i] * x[7 * length + i];
            }
            const float all[lanes] = {s0, s1, s2, s3, s4, s5, s6, s7};
            std::copy_n(all, lanes, sum);
        } else {
            // A partial batch sums one span after another, keeping each sum in sample order.
            for (std::size_t j = 0; j < spans; ++j)
                for (std::size_t i = 0; i < length; ++i) {
                    const float sample = buffer[j * length + i];
                    sum[j] += sample * sample;
                }
        }
        // Writes only this batch's sums at their offsets' positions, so sums must have at least as
        // many elements as offsets.
        std::copy_n(sum, spans, sums.begin() + std::ptrdiff_t(first));
    }
}

}  // namespace tessel::canorus
