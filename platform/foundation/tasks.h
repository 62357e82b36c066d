#pragma once
// The task runtime: asynchronous work as plain threads.
//
// - blocking(fn) runs fn as a task on its own thread and waits for its value or exception: the
//   way a synchronous C entry point awaits asynchronous work.
// - detach(fn) starts a fire-and-forget task. Its captured state must be owned by it (shared or
//   weak pointers, never a raw `this`); an exception it throws is dropped. The returned handle
//   cancels it.
// - TaskGroup runs child tasks on their own threads and hands their results back in completion
//   order; the first failure cancels the others; every child is awaited before the group ends.
// - Cancellation is cooperative: a task checks it with isCancelled() or checkCancellation()
//   where its work may stop. Children of a task group and detached tasks can be cancelled; a
//   cancelled task also cancels the groups it creates.
//
// Every function may be called from any thread.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <list>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/mutex.h"

namespace foundation {

// Thrown by checkCancellation() in a cancelled task.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "the task was cancelled"; }
};

// The cancellation token of the task running on this thread; a token that never stops outside
// task groups.
std::stop_token currentStopToken();
bool isCancelled();
// Throws CancellationError when the current task has been cancelled.
void checkCancellation();

namespace detail {
// Runs fn with `token` as the current task's token, restoring the previous one afterwards.
void runWithToken(std::stop_token token, const std::function<void()>& fn);
}  // namespace detail

// Runs fn on a thread of its own and returns its value, or rethrows its exception.
template <typename F>
std::invoke_result_t<F&> blocking(F&& fn) {
    using R = std::invoke_result_t<F&>;
    std::packaged_task<R()> task(std::forward<F>(fn));
    std::future<R> result = task.get_future();
    std::thread([&task] { detail::runWithToken({}, [&task] { task(); }); }).join();
    return result.get();
}

// The handle of a detached task, through which its owner cancels it. Copies name the same task;
// a default-made handle names none. Holding or dropping a handle never keeps the task alive or
// waits for it.
class DetachedTask {
public:
    DetachedTask() = default;

    // Asks the task to stop: from now on it sees isCancelled(). Any thread, any number of times,
    // also after the task ended; does nothing for a handle that names no task.
    void cancel() {
        if (stop_.stop_possible()) stop_.request_stop();
    }
    bool isCancelled() const { return stop_.stop_requested(); }

private:
    friend DetachedTask detach(std::function<void()> fn);
    explicit DetachedTask(std::stop_source stop) : stop_(std::move(stop)) {}
    std::stop_source stop_{std::nostopstate};
};

// Starts fn on a thread of its own, with the returned handle's cancellation as its token, and
// returns at once. Throws std::system_error when no thread can be started.
DetachedTask detach(std::function<void()> fn);

// Waits until every task started with detach() so far has finished (for tests and orderly
// teardown).
void waitForDetached();

// Children of one group, each on its own thread. T is the children's result type.
template <typename T>
class TaskGroup {
public:
    // A group created inside a cancelled (or later cancelled) task is cancelled with it.
    TaskGroup() : parentLink_(currentStopToken(), Cancel{&stop_}) {}

    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Awaits every child; when the group is left by an exception, cancels them first.
    ~TaskGroup() {
        if (std::uncaught_exceptions() > exceptionsAtStart_) cancelAll();
        std::list<std::thread> threads;
        {
            tessel::MutexLock lock(mutex_);
            while (running_ != 0) changed_.wait(mutex_);
            threads.swap(threads_);
        }
        for (auto& thread : threads) thread.join();
    }

    // Starts a child that runs fn with the group's cancellation token as its own.
    // Throws std::system_error when no thread can be started; the group is then as before.
    template <typename F>
    void addTask(F&& fn) {
        // Counted, and given its place in the list, before its thread starts, which is done
        // outside the lock: starting a thread can take a millisecond on a loaded machine, and
        // children that end meanwhile report under the lock. One that never started is taken
        // out again.
        std::list<std::thread>::iterator slot;
        {
            tessel::MutexLock lock(mutex_);
            slot = threads_.emplace(threads_.end());
            ++running_;
        }
        std::thread child;
        try {
            child = std::thread([this, fn = std::forward<F>(fn)]() mutable {
                Outcome outcome;
                detail::runWithToken(stop_.get_token(), [&] {
                    try {
                        outcome.template emplace<1>(fn());
                    } catch (...) {
                        outcome.template emplace<2>(std::current_exception());
                    }
                });
                tessel::MutexLock lock(mutex_);
                finished_.push_back({std::move(outcome), std::this_thread::get_id()});
                --running_;
                changed_.signalAll();
            });
        } catch (...) {
            tessel::MutexLock lock(mutex_);
            threads_.erase(slot);
            --running_;
            changed_.signalAll();
            throw;
        }
        tessel::MutexLock lock(mutex_);
        *slot = std::move(child);
    }

    // The next child's result in completion order, or none when no child is left. A child's
    // failure cancels the remaining children and is rethrown here.
    std::optional<T> next() {
        Outcome outcome;
        std::thread done;
        {
            tessel::MutexLock lock(mutex_);
            while (finished_.empty() && running_ != 0) changed_.wait(mutex_);
            if (finished_.empty()) return std::nullopt;
            outcome = std::move(finished_.front().outcome);
            const std::thread::id child = finished_.front().thread;
            finished_.pop_front();
            const auto it = std::find_if(threads_.begin(), threads_.end(),
                                         [&](const std::thread& t) { return t.get_id() == child; });
            if (it != threads_.end()) {
                done = std::move(*it);
                threads_.erase(it);
            }
        }
        // Joined as soon as its result is taken, so that its stack goes back to the C library's
        // cache for the next child instead of being mapped afresh while the group lasts.
        if (done.joinable()) done.join();
        if (outcome.index() == 2) {
            cancelAll();
            std::rethrow_exception(std::get<2>(outcome));
        }
        return std::move(std::get<1>(outcome));
    }

    void cancelAll() { stop_.request_stop(); }
    bool isCancelled() const { return stop_.stop_requested(); }

private:
    using Outcome = std::variant<std::monostate, T, std::exception_ptr>;
    struct Finished {
        Outcome outcome;
        std::thread::id thread;  // the child that reported it, still to be joined
    };
    struct Cancel {
        std::stop_source* source;
        void operator()() const { source->request_stop(); }
    };

    std::stop_source stop_;
    std::stop_callback<Cancel> parentLink_;
    const int exceptionsAtStart_ = std::uncaught_exceptions();
    tessel::Mutex mutex_;
    tessel::CondVar changed_;  // a child finished
    std::list<Finished> finished_ GUARDED_BY(mutex_);
    std::size_t running_ GUARDED_BY(mutex_) = 0;
    std::list<std::thread> threads_ GUARDED_BY(mutex_);
};

}  // namespace foundation
