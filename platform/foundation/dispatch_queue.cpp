/*
 * Runs serial queues. Each queue owns one thread running drain over a State that the thread shares
 * through a shared_ptr. enqueue files a block under its due time and a sequence number and wakes
 * the thread. drain takes the earliest block that is due and runs it outside the lock. The
 * destructor sets stopping, then joins the thread, or detaches it when called from one of the
 * queue's own blocks; the thread's own reference keeps State alive until drain returns.
 */
#include "platform/foundation/dispatch_queue.h"

#include <exception>
#include <future>

#include "base/mutex.h"

namespace foundation {

struct DispatchQueue::State {
    tessel::Mutex mutex_;
    tessel::CondVar changed;  // a block was enqueued or the queue is stopping
    // Blocks by due time, then by the order they were enqueued.
    std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> blocks
        GUARDED_BY(mutex_);
    // Breaks ties between equal due times. Two blocks due at the same instant t get keys (t,0) and
    // (t,1), so they run in the order they were enqueued.
    std::uint64_t sequence GUARDED_BY(mutex_) = 0;
    bool stopping GUARDED_BY(mutex_) = false;
};

DispatchQueue::DispatchQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    // The thread holds its own copy of state_, independent of this object.
    thread_ = std::thread(drain, state_);
}

DispatchQueue::~DispatchQueue() {
    {
        tessel::MutexLock lock(state_->mutex_);
        state_->stopping = true;
        // Set under the lock and signalled, so a drain waiting in wait or waitUntil wakes and sees
        // stopping.
        state_->changed.signalAll();
    }
    // A thread cannot join itself, so it is detached and ends once the running block returns.
    if (std::this_thread::get_id() == thread_.get_id()) {
        thread_.detach();  // the thread owns the state through its own reference
    } else {
        thread_.join();
    }
}

DispatchQueue& DispatchQueue::main() {
    // Never deleted, so the main queue outlives static destruction and its thread is never joined.
    static DispatchQueue* queue = new DispatchQueue("com.apple.main-thread");
    return *queue;
}

void DispatchQueue::drain(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> block;
        {
            tessel::MutexLock lock(state->mutex_);
            while (!block) {
                if (state->blocks.empty()) {
                    if (state->stopping) return;
                    state->changed.wait(state->mutex_);
                    continue;
                }
                auto first = state->blocks.begin();
                // The map is ordered by due time, so if the first block is not due, no other block
                // is.
                if (first->first.first > Clock::now()) {
                    // Blocks already due are taken before this check, so stopping drops only the
                    // ones still waiting.
                    if (state->stopping) return;  // blocks not yet due are dropped
                    // Also wakes on enqueue, since a new block may fall due earlier than this one.
                    state->changed.waitUntil(state->mutex_, first->first.first);
                    continue;
                }
                block = std::move(first->second);
                state->blocks.erase(first);
            }
        }
        try {
            // Runs without the lock, so a block may enqueue onto its own queue.
            block();
        } catch (...) {
            // A queued block has nobody to report to.
        }
    }
}

void DispatchQueue::enqueue(Clock::time_point due, std::function<void()> block) {
    tessel::MutexLock lock(state_->mutex_);
    state_->blocks.emplace(std::pair(due, state_->sequence++), std::move(block));
    // Wakes a drain in a timed wait too, so a block due sooner is not held back by a later one.
    state_->changed.signalAll();
}

void DispatchQueue::async(std::function<void()> block) {
    enqueue(Clock::now(), std::move(block));
}

void DispatchQueue::asyncAfter(std::chrono::nanoseconds delay, std::function<void()> block) {
    enqueue(Clock::now() + delay, std::move(block));
}

void DispatchQueue::sync(const std::function<void()>& block) {
    // Enqueuing from the queue's own thread would wait on a block that can only run after the
    // current one, so the block runs here instead.
    if (isCurrent()) {
        block();
        return;
    }
    std::promise<void> done;
    // Capturing by reference works because this call does not return until get() sees the block
    // finish.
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
