#include "platform/foundation/tasks.h"

namespace foundation {
namespace {

thread_local std::stop_token current;

struct Detached {
    tessel::Mutex mutex_;
    tessel::CondVar idle;
    std::size_t running GUARDED_BY(mutex_) = 0;
};

Detached& detached() {
    static Detached* state = new Detached;  // detached threads may outlive static destruction
    return *state;
}

}  // namespace

std::stop_token currentStopToken() {
    return current;
}

bool isCancelled() {
    return current.stop_requested();
}

void checkCancellation() {
    if (isCancelled()) throw CancellationError();
}

namespace detail {
void runWithToken(std::stop_token token, const std::function<void()>& fn) {
    std::stop_token previous = std::exchange(current, std::move(token));
    try {
        fn();
    } catch (...) {
        current = std::move(previous);
        throw;
    }
    current = std::move(previous);
}
}  // namespace detail

DetachedTask detach(std::function<void()> fn) {
    Detached& state = detached();
    std::stop_source stop;
    // Counted only once the thread runs, so that a thread that could not start is not awaited;
    // the lock keeps the thread from counting itself finished before that.
    tessel::MutexLock started(state.mutex_);
    std::thread([task = std::move(fn), token = stop.get_token(), &state]() mutable {
        try {
            detail::runWithToken(token, task);
        } catch (...) {
            // A fire-and-forget task has nobody to report to.
        }
        task = nullptr;  // its captured state goes before the task counts as finished
        tessel::MutexLock lock(state.mutex_);
        if (--state.running == 0) state.idle.signalAll();
    }).detach();
    ++state.running;
    return DetachedTask(std::move(stop));
}

void waitForDetached() {
    Detached& state = detached();
    tessel::MutexLock lock(state.mutex_);
    while (state.running != 0) state.idle.wait(state.mutex_);
}

}  // namespace foundation
