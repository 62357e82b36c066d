#pragma once
// How the long-audio path reads its input: a readable sequence of 16 kHz mono samples.

#include <cstdint>
#include <span>
#include <vector>

namespace tessel::canorus {

// A long transcription reads its source from two threads at once (the windows on the calling
// thread, the speech levels on a task of its own), so copySamples must allow concurrent calls;
// the array source, which only reads, does.
class AudioSampleSource {
public:
    virtual ~AudioSampleSource() = default;
    virtual std::int64_t sampleCount() const = 0;
    // Copies up to `count` samples from sample `offset` on into `into`; positions past the
    // copied samples are left as they were (callers zero their buffers first). May throw; the
    // long path passes the error on unchanged.
    virtual void copySamples(float* into, std::int64_t offset, std::int64_t count) const = 0;
};

// A source over an array of samples. It views the caller's array instead of copying it, so a
// long input is not held twice; the array must outlive every read (a transcription reads it
// only while its call runs). Its reads never fail.
class ArrayAudioSampleSource final : public AudioSampleSource {
public:
    explicit ArrayAudioSampleSource(std::span<const float> samples) : samples(samples) {}
    std::int64_t sampleCount() const override { return std::int64_t(samples.size()); }
    // Nothing for count below 1 or an empty array; a negative offset counts as 0; nothing at
    // or past the end; else min(count, remaining) samples (none when source and destination
    // are the same memory).
    void copySamples(float* into, std::int64_t offset, std::int64_t count) const override;

    std::span<const float> samples;
};

// The `count` samples from `offset` on, in a buffer zeroed first (empty for a count below 1).
// Passes on what the source throws.
std::vector<float> readSamples(const AudioSampleSource& source, std::int64_t offset,
                               std::int64_t count);
// The single-precision sum of squares of the samples readSamples would return, read into
// `buffer`, which loops over many frames reuse instead of allocating a frame each time.
float sumOfSquares(const AudioSampleSource& source, std::int64_t offset, std::int64_t count,
                   std::vector<float>& buffer);
// sums[i] = sumOfSquares(source, offsets[i], count, buffer) for every i, to the same value and
// with the same reads in the same order. The sums do not depend on each other, so several are
// added up side by side: each still adds its squares one after another, but the processor no
// longer waits for every addition of one long chain before it starts the next.
void sumsOfSquares(const AudioSampleSource& source, std::span<const std::int64_t> offsets,
                   std::int64_t count, std::span<float> sums, std::vector<float>& buffer);

}  // namespace tessel::canorus
