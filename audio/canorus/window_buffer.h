#pragma once
// The buffer a long-audio worker reads its windows into: one model window of samples, kept for
// all the windows the worker decodes in one transcription, so that consecutive windows neither
// allocate nor copy their samples again. Its memory comes from the shared array cache (under a
// key of its own, [maxModelSamples] float32, so that the preprocessor inputs keep their pool)
// and goes back to it when the buffer is destroyed.
//
// Not thread-safe: one owner at a time. The dispatcher fills a worker's buffer only once it
// has taken the worker, that is after the child that held the worker before was collected;
// the worker's next child alone reads it.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/canorus/audio_sample_source.h"
#include "platform/coreml/multi_array.h"

namespace tessel::canorus {

class WindowBuffer {
public:
    WindowBuffer() = default;
    WindowBuffer(const WindowBuffer&) = delete;
    WindowBuffer& operator=(const WindowBuffer&) = delete;
    WindowBuffer(WindowBuffer&&) = default;
    WindowBuffer& operator=(WindowBuffer&&) = delete;
    // Gives the memory back to the shared array cache.
    ~WindowBuffer();

    // The `count` samples from `offset` on followed by zeros up to maxModelSamples (or just
    // the samples when there are more): the window as the model is given it. The view stays
    // valid until the next read or the buffer's end. Passes on what the source or the cache
    // throws.
    std::span<const float> read(const AudioSampleSource& source, std::int64_t offset,
                                std::int64_t count);

private:
    std::shared_ptr<coreml::MLMultiArray> pooled_;  // taken on the first read
    std::vector<float> oversized_;                  // a window longer than the model's
};

}  // namespace tessel::canorus
