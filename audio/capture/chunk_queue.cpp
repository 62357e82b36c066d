#include "audio/capture/chunk_queue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tessel::capture {
namespace {

constexpr double kNanosPerSecond = 1e9;

// The span of `frames` samples in whole nanoseconds, or none when the rate gives no meaningful
// span (not positive, not finite) or the span does not fit.
bool spanNanos(std::uint64_t frames, double rate, std::uint64_t* span) {
    if (frames == 0) {
        *span = 0;
        return true;
    }
    if (!(rate > 0) || !std::isfinite(rate)) return false;
    const double nanos = double(frames) * kNanosPerSecond / rate;
    if (!(nanos < 18446744073709551616.0)) return false;  // 2^64
    *span = std::uint64_t(nanos);
    return true;
}

}  // namespace

std::uint64_t endStamp(std::uint64_t hostNanos, std::uint64_t frames, double rate) {
    std::uint64_t span = 0;
    if (!spanNanos(frames, rate, &span)) return hostNanos;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    return span > max - hostNanos ? max : hostNanos + span;
}

ChunkQueue::ChunkQueue(double rate, std::int64_t seconds)
    : ChunkQueue(rate, Limit{std::int64_t(rate) * seconds}) {}

ChunkQueue::ChunkQueue(double rate, Limit limit) : limit_(limit.samples), rate_(rate) {}

void ChunkQueue::push(std::vector<float> samples, std::uint64_t endNanos) {
    if (samples.empty()) return;
    MutexLock lock(mutex_);
    stored_ += std::int64_t(samples.size());
    chunks_.push_back(Chunk{std::move(samples), 0, endNanos});
    while (stored_ > limit_ && chunks_.size() >= 2) {
        const auto size = std::int64_t(chunks_.front().size());
        stored_ -= size;
        dropped_.fetch_add(size, std::memory_order_relaxed);
        chunks_.pop_front();
    }
}

std::int64_t ChunkQueue::pop(float* destination, std::int64_t capacity, std::uint64_t* endNanos) {
    // A chunk read to its end is freed after the lock is released: the capture's callback may
    // be waiting for the lock to push.
    std::vector<float> finished;
    MutexLock lock(mutex_);
    if (chunks_.empty() || capacity <= 0) return 0;
    Chunk& oldest = chunks_.front();
    const std::uint64_t size = oldest.size();
    const std::uint64_t n = std::min<std::uint64_t>(size, std::uint64_t(capacity));
    std::memcpy(destination, oldest.samples.data() + oldest.consumed, n * sizeof(float));

    // The end of the last sample returned: the chunk's end less the span of what stays behind.
    // A span that cannot be had (rate not positive or finite) or that reaches back past the
    // clock's start (a chunk stamped 0) saturates at 0 rather than wrapping.
    std::uint64_t left = 0;
    const bool known = spanNanos(size - n, rate(), &left);
    *endNanos = known && left <= oldest.endNanos ? oldest.endNanos - left : 0;

    if (n < size) {
        oldest.consumed += n;
    } else {
        finished = std::move(oldest.samples);
        chunks_.pop_front();
    }
    stored_ -= std::int64_t(n);
    return std::int64_t(n);
}

std::int64_t ChunkQueue::stored() const {
    MutexLock lock(mutex_);
    return stored_;
}

std::size_t ChunkQueue::chunkCount() const {
    MutexLock lock(mutex_);
    return chunks_.size();
}

}  // namespace tessel::capture
