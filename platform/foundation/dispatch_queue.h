#pragma once
// Serial dispatch queues: each a thread of its own draining a FIFO of blocks, one at a time, in
// the order they were enqueued (delayed blocks when they come due, in due-time order).
//
// main() is the process's main queue: a dedicated thread, since the JVM's first thread is not
// ours. All members may be called from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "base/mutex.h"

namespace foundation {

class DispatchQueue {
public:
    explicit DispatchQueue(std::string label);
    // Runs every block already due, drops blocks still waiting for their time, and ends the
    // queue's thread. May be called from a block of the queue itself (its thread then ends on
    // its own after that block).
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // The main queue, created on first use and never destroyed.
    static DispatchQueue& main();

    // Enqueues the block and returns at once.
    void async(std::function<void()> block);
    // Enqueues the block to run no earlier than delay from now.
    void asyncAfter(std::chrono::nanoseconds delay, std::function<void()> block);
    // Runs the block on the queue and waits for it; runs it inline when called on the queue.
    // An exception the block throws is rethrown here.
    void sync(const std::function<void()>& block);

    // True on the queue's own thread, while it runs one of its blocks.
    bool isCurrent() const;
    const std::string& label() const { return label_; }

private:
    using Clock = std::chrono::steady_clock;
    struct State;
    void enqueue(Clock::time_point due, std::function<void()> block);
    static void drain(const std::shared_ptr<State>& state);

    std::string label_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace foundation
