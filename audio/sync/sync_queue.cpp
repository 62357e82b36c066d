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
    std::unique_lock guard(lock);
    while (!closed && !items.empty() && bytes + n > kMaxUnreadBytes) {
        ++producers;
        room.wait(guard);
        --producers;
    }
    if (closed) return;  // dropped without a trace
    items.push_back(std::move(event));
    bytes += n;
    guard.unlock();
    arrived.notify_all();
}

SyncQueue::Popped SyncQueue::pop(double timeoutSeconds) {
    return pop(timeoutSeconds, {});
}

SyncQueue::Popped SyncQueue::pop(double timeoutSeconds,
                                 const std::function<bool(std::size_t)>& claim) {
    const auto deadline = std::chrono::steady_clock::now() + timeoutOf(timeoutSeconds);
    std::unique_lock guard(lock);
    while (items.empty()) {
        if (closed) return {std::nullopt, true};
        ++consumers;
        const auto status = arrived.wait_until(guard, deadline);
        --consumers;
        if (status == std::cv_status::timeout && items.empty()) return {std::nullopt, closed};
    }
    if (claim && !claim(items.front().size())) return {std::nullopt, false, true};
    std::string event = std::move(items.front());
    items.pop_front();
    bytes -= std::int64_t(event.size());
    guard.unlock();
    room.notify_all();
    return {std::move(event), false};
}

void SyncQueue::close() {
    std::deque<std::string> dropped;
    {
        std::lock_guard guard(lock);
        closed = true;
        dropped.swap(items);
        bytes = 0;
    }
    arrived.notify_all();
    room.notify_all();
}

std::size_t SyncQueue::waitingProducers() const {
    std::lock_guard guard(lock);
    return producers;
}

std::size_t SyncQueue::waitingConsumers() const {
    std::lock_guard guard(lock);
    return consumers;
}

std::int64_t SyncQueue::unreadBytes() const {
    std::lock_guard guard(lock);
    return bytes;
}

}  // namespace tessel::sync
