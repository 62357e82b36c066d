/*
 * Implements the bounded first-in-first-out event queue. push blocks on `room_` while the unread
 * byte count would pass kMaxUnreadBytes, pop blocks on `arrived_` until an event or the deadline,
 * and close empties the list and wakes both sides. One mutex guards the list, the byte sum, the
 * closed flag and the waiter counts, and every signal is sent after that lock is released.
 */
#include "audio/sync/sync_queue.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tessel::sync {
namespace {

// A time-out that the clock can add without overflow: NaN and negatives are 0, and anything
// beyond about 31 years waits 31 years.
std::chrono::steady_clock::duration timeoutOf(double seconds) {
    constexpr double kLongest = 1e9;
    if (!(seconds > 0)) return {};
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(seconds, kLongest)));
}

}  // namespace

void SyncQueue::push(std::string event) {
    const auto n = std::int64_t(event.size());
    {
        MutexLock lock(mutex_);
        // The empty-queue test lets any event into an empty queue. With kMaxUnreadBytes - 1
        // unread, a 1-byte event brings the sum to exactly the limit, which is not over it, so it
        // enters; one more byte waits.
        while (!closed_ && !items_.empty() && bytes_ + n > kMaxUnreadBytes) {
            ++producers_;
            room_.wait(mutex_);
            --producers_;
        }
        // A producer woken by close leaves here without adding its event or touching the sum.
        if (closed_) return;  // dropped without a trace
        items_.push_back(std::move(event));
        bytes_ += n;
    }
    arrived_.signalAll();
}

SyncQueue::Popped SyncQueue::pop(double timeoutSeconds) {
    return pop(timeoutSeconds, {});
}

SyncQueue::Popped SyncQueue::pop(double timeoutSeconds,
                                 const std::function<bool(std::size_t)>& claim) {
    const auto deadline = std::chrono::steady_clock::now() + timeoutOf(timeoutSeconds);
    std::string event;
    {
        MutexLock lock(mutex_);
        while (items_.empty()) {
            if (closed_) return {std::nullopt, true};
            ++consumers_;
            const bool woken = arrived_.waitUntil(mutex_, deadline);
            --consumers_;
            // When the wait returns false with an item present, the loop takes it; an empty result
            // reports `closed_`, so a close during the wait is told apart from a time-out.
            if (!woken && items_.empty()) return {std::nullopt, closed_};
        }
        // A refused claim returns before anything is removed, so no room is signalled.
        if (claim && !claim(items_.front().size())) return {std::nullopt, false, true};
        event = std::move(items_.front());
        items_.pop_front();
        bytes_ -= std::int64_t(event.size());
    }
    room_.signalAll();
    return {std::move(event), false};
}

void SyncQueue::close() {
    std::deque<std::string> dropped;
    {
        MutexLock lock(mutex_);
        closed_ = true;
        // Swapping the list out lets the dropped strings be destroyed at the end of the function,
        // after the lock is released.
        dropped.swap(items_);
        bytes_ = 0;
    }
    arrived_.signalAll();
    room_.signalAll();
}

std::size_t SyncQueue::waitingProducers() const {
    MutexLock lock(mutex_);
    return producers_;
}

std::size_t SyncQueue::waitingConsumers() const {
    MutexLock lock(mutex_);
    return consumers_;
}

std::int64_t SyncQueue::unreadBytes() const {
    MutexLock lock(mutex_);
    return bytes_;
}

}  // namespace tessel::sync
