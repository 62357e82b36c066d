#include "platform/foundation/dispatch_queue.h"

#include <exception>
#include <future>

namespace foundation {

struct DispatchQueue::State {
    std::mutex mutex;
    std::condition_variable changed;
    // Blocks by due time, then by the order they were enqueued.
    std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> blocks;
    std::uint64_t sequence = 0;
    bool stopping = false;
};

DispatchQueue::DispatchQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    thread_ = std::thread(drain, state_);
}

DispatchQueue::~DispatchQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->changed.notify_all();
    }
    if (std::this_thread::get_id() == thread_.get_id()) {
        thread_.detach();  // the thread owns the state through its own reference
    } else {
        thread_.join();
    }
}

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue* queue = new DispatchQueue("com.apple.main-thread");
    return *queue;
}

void DispatchQueue::drain(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->blocks.empty()) {
            if (state->stopping) return;
            state->changed.wait(lock);
            continue;
        }
        auto first = state->blocks.begin();
        const auto now = Clock::now();
        if (first->first.first > now) {
            if (state->stopping) return;  // blocks not yet due are dropped
            state->changed.wait_until(lock, first->first.first);
            continue;
        }
        std::function<void()> block = std::move(first->second);
        state->blocks.erase(first);
        lock.unlock();
        try {
            block();
        } catch (...) {
            // A queued block has nobody to report to.
        }
        block = nullptr;
        lock.lock();
    }
}

void DispatchQueue::enqueue(Clock::time_point due, std::function<void()> block) {
    std::lock_guard lock(state_->mutex);
    state_->blocks.emplace(std::pair(due, state_->sequence++), std::move(block));
    state_->changed.notify_all();
}

void DispatchQueue::async(std::function<void()> block) {
    enqueue(Clock::now(), std::move(block));
}

void DispatchQueue::asyncAfter(std::chrono::nanoseconds delay, std::function<void()> block) {
    enqueue(Clock::now() + delay, std::move(block));
}

void DispatchQueue::sync(const std::function<void()>& block) {
    if (isCurrent()) {
        block();
        return;
    }
    std::promise<void> done;
    enqueue(Clock::now(), [&] {
        try {
            block();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

bool DispatchQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

}  // namespace foundation
