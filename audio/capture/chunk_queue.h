#pragma once
// The queue between a capture's audio callback and the JVM's reads: mono chunks stamped with
// the host time at which their last sample ends.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/mutex.h"

namespace tessel::capture {

// The end stamp of a buffer: its host time in nanoseconds plus the span of its frames at the
// rate, truncated. A rate that is not positive and finite adds nothing; the sum saturates.
std::uint64_t endStamp(std::uint64_t hostNanos, std::uint64_t frames, double rate);

// One producer (the capture's callback) and any number of readers. Memory is bounded by
// dropping whole oldest chunks, never the newest one; what is dropped is counted.
class ChunkQueue {
public:
    // Every capture's queue: rate 48000 until the device's rate is known, and a limit that is
    // not recomputed from the device's rate (60 s at 48 kHz, 30 s at 96 kHz, 180 s at 16 kHz).
    static constexpr double kCaptureRate = 48000.0;
    static constexpr std::int64_t kCaptureLimit = 2'880'000;

    // A queue that holds `seconds` of audio at the rate (truncated to whole samples per second).
    explicit ChunkQueue(double rate, std::int64_t seconds = 60);
    // A queue with the rate and an explicit limit in samples.
    struct Limit {
        std::int64_t samples;
    };
    ChunkQueue(double rate, Limit limit);
    // A capture's queue: kCaptureRate and kCaptureLimit.
    static ChunkQueue forCapture() { return ChunkQueue(kCaptureRate, Limit{kCaptureLimit}); }
    static std::shared_ptr<ChunkQueue> makeForCapture() {
        return std::make_shared<ChunkQueue>(kCaptureRate, Limit{kCaptureLimit});
    }

    ChunkQueue(const ChunkQueue&) = delete;
    ChunkQueue& operator=(const ChunkQueue&) = delete;

    // Appends the samples as one chunk ending at endNanos, then drops oldest chunks while more
    // than `limit` samples are held and more than one chunk is queued. Empty samples are ignored.
    void push(std::vector<float> samples, std::uint64_t endNanos) EXCLUDES(mutex_);

    // Copies up to `capacity` samples from the oldest chunk only and stores the end time of the
    // last sample copied in *endNanos. Returns the count; 0 (and *endNanos untouched) when
    // nothing is queued or the capacity is 0 or less.
    std::int64_t pop(float* destination, std::int64_t capacity, std::uint64_t* endNanos)
        EXCLUDES(mutex_);

    // Read without the lock.
    double rate() const { return rate_.load(std::memory_order_relaxed); }
    void setRate(double rate) { rate_.store(rate, std::memory_order_relaxed); }
    std::int64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

    std::int64_t limit() const { return limit_; }
    std::int64_t stored() const EXCLUDES(mutex_);
    std::size_t chunkCount() const EXCLUDES(mutex_);

private:
    struct Chunk {
        std::vector<float> samples;
        std::size_t consumed = 0;  // samples already read from its front
        std::uint64_t endNanos = 0;
        std::size_t size() const { return samples.size() - consumed; }
    };

    mutable Mutex mutex_;
    std::deque<Chunk> chunks_ GUARDED_BY(mutex_);
    std::int64_t stored_ GUARDED_BY(mutex_) = 0;
    const std::int64_t limit_;
    std::atomic<std::int64_t> dropped_{0};
    std::atomic<double> rate_;
};

}  // namespace tessel::capture
