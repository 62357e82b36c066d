/*
 * Tests SyncQueue across threads: ordering, pops with invalid time-outs, the exact byte limit, an
 * oversize event, wake-ups by push and by close, and a stress run with many blocked producers.
 * Each test starts its threads, then spins on waitingProducers or waitingConsumers until the other
 * thread is known to be blocked inside the queue. Every check therefore runs against a definite
 * state rather than after a sleep. Producer wraps a pushing thread that records when its push
 * returned and is joined on destruction.
 */
#include "audio/sync/sync_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace tessel::sync {
namespace {

// Used as the time-out of pops that are expected to succeed, so a hang shows up as a failure
// rather than a timing guess.
constexpr double kLong = 600;  // seconds; a test that waits this long has failed anyway

// Waits until the condition holds; the threads it waits for make progress on their own.
template <typename Condition>
void await(Condition condition) {
    while (!condition()) std::this_thread::yield();
}

// A producer on its own thread, as a session's tasks are.
class Producer {
public:
    // `returned` is declared before `thread`, so the flag is constructed before the thread that
    // sets it starts.
    Producer(SyncQueue& queue, std::string event)
        : thread([&queue, this, event = std::move(event)]() mutable {
              queue.push(std::move(event));
              returned = true;
          }) {}
    // Joining here means a push that never returns hangs the test; tests close the queue before
    // such a Producer leaves scope.
    ~Producer() { thread.join(); }
    bool hasReturned() const { return returned; }

private:
    std::atomic<bool> returned{false};
    std::thread thread;
};

// Whether a push of the event returns without waiting for room; a waiting push is let go by
// closing the queue.
bool entersAtOnce(SyncQueue& queue, std::string event) {
    Producer producer(queue, std::move(event));
    // Spins until one of two outcomes: the push returned, or the producer is counted as waiting
    // for room.
    await([&] { return producer.hasReturned() || queue.waitingProducers() == 1; });
    if (producer.hasReturned()) return true;
    // The close releases the waiting producer so the destructor's join returns; its event is
    // dropped.
    queue.close();
    return false;
}

TEST(SyncQueue, HandsOutEventsInOrder) {
    SyncQueue queue;
    for (const char* event : {"A", "B", "C"}) queue.push(event);
    for (const char* event : {"A", "B", "C"}) {
        const auto popped = queue.pop(0);
        EXPECT_EQ(popped.event, event);
        EXPECT_FALSE(popped.closed);
    }
}

TEST(SyncQueue, PopOnAnEmptyQueueTimesOutAtOnceForZeroOrInvalidTimeOuts) {
    SyncQueue queue;
    for (double timeout : {0.0, -1.0, std::nan(""), -std::numeric_limits<double>::infinity()}) {
        const auto popped = queue.pop(timeout);
        EXPECT_EQ(popped.event, std::nullopt);
        EXPECT_FALSE(popped.closed);
    }
}

// Worked cases: limit - 1 plus 1 equals the limit and enters; the limit plus 1 is over and waits;
// half plus half + 1 is one byte over and waits.
TEST(SyncQueue, TheLimitCountsUnreadBytesExactly) {
    {
        SyncQueue queue;
        queue.push(std::string(kMaxUnreadBytes - 1, 'x'));
        EXPECT_TRUE(entersAtOnce(queue, "1"));
    }
    {
        SyncQueue queue;
        queue.push(std::string(kMaxUnreadBytes, 'x'));
        EXPECT_FALSE(entersAtOnce(queue, "1"));
    }
    {
        SyncQueue queue;
        queue.push(std::string(kMaxUnreadBytes / 2, 'x'));
        EXPECT_FALSE(entersAtOnce(queue, std::string(kMaxUnreadBytes / 2 + 1, 'y')));
    }
}

TEST(SyncQueue, ALargerEventEntersAnEmptyQueueAndTheNextWaitsForIt) {
    SyncQueue queue;
    // 20 MiB is over the 16 MiB limit, yet enters because the queue is empty.
    const std::string big(20 * 1024 * 1024, 'b');
    EXPECT_TRUE(entersAtOnce(queue, big));
    {
        Producer next(queue, "n");
        await([&] { return queue.waitingProducers() == 1; });
        EXPECT_FALSE(next.hasReturned());
        EXPECT_EQ(queue.pop(kLong).event, big);
        EXPECT_EQ(queue.pop(kLong).event, "n");  // the producer got in once there was room
    }
    // The Producer was joined at the end of the scope, so the waiter count is back to zero.
    EXPECT_EQ(queue.waitingProducers(), 0u);
}

TEST(SyncQueue, ABlockedPopReturnsAnEventPushedDuringItsWait) {
    SyncQueue queue;
    SyncQueue::Popped popped;
    std::thread consumer([&] { popped = queue.pop(kLong); });
    // Waiting for the consumer to block first makes the push exercise the wake-up path rather than
    // an event already queued.
    await([&] { return queue.waitingConsumers() == 1; });
    queue.push("late");
    consumer.join();
    EXPECT_EQ(popped.event, "late");
    EXPECT_FALSE(popped.closed);
}

TEST(SyncQueue, CloseWakesABlockedPop) {
    SyncQueue queue;
    SyncQueue::Popped popped;
    std::thread consumer([&] { popped = queue.pop(kLong); });
    await([&] { return queue.waitingConsumers() == 1; });
    queue.close();
    consumer.join();
    EXPECT_EQ(popped.event, std::nullopt);
    EXPECT_TRUE(popped.closed);
}

TEST(SyncQueue, CloseReleasesWaitingProducersAndDropsEverything) {
    SyncQueue queue;
    queue.push(std::string(kMaxUnreadBytes, 'x'));
    {
        Producer a(queue, "a"), b(queue, "b"), c(queue, "c");
        await([&] { return queue.waitingProducers() == 3; });
        queue.close();
    }  // every producer returned
    // A push after close is dropped, so both pops report a closed queue with no event.
    queue.push("after");
    for (int i = 0; i < 2; ++i) {
        const auto popped = queue.pop(kLong);
        EXPECT_EQ(popped.event, std::nullopt);
        EXPECT_TRUE(popped.closed);
    }
}

// Each event carries its producer and its sequence number in front of a filler.
std::string eventOf(int producer, int sequence, std::size_t size) {
    // For example, producer 7's event 1 starts "7:1|" and is padded with dots to `size`; the test
    // parses the two numbers back with stoi.
    std::string event = std::to_string(producer) + ":" + std::to_string(sequence) + "|";
    event.resize(size, '.');
    return event;
}

TEST(SyncQueue, ManyWaitingProducersLoseNothingAndKeepTheirOrder) {
    constexpr int kProducers = 1000, kEach = 2;
    // 16 MiB / 64 KiB = 256 events fit at once, far fewer than the 2000 pushed.
    constexpr std::size_t kSize = 64 * 1024;  // 256 fit under the limit: producers wait often
    SyncQueue queue;
    // With the queue at the limit, each of the 1000 threads blocks on its first push, so the
    // waiter count can reach 1000.
    queue.push(std::string(kMaxUnreadBytes, 'x'));  // full: every producer must wait at first
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kEach; ++i) queue.push(eventOf(p, i, kSize));
        });
    }
    await([&] { return queue.waitingProducers() == std::size_t(kProducers); });
    // Popping the filler frees room, and the blocked producers now race for it.
    EXPECT_EQ(queue.pop(kLong).event->size(), std::size_t(kMaxUnreadBytes));

    std::vector<int> next(kProducers, 0);
    for (int n = 0; n < kProducers * kEach; ++n) {
        const auto popped = queue.pop(kLong);
        ASSERT_TRUE(popped.event) << "after " << n << " events";
        const auto& event = *popped.event;
        ASSERT_EQ(event.size(), kSize);
        // stoi stops at ':' for the producer number, and the second call stops at '|' for the
        // sequence.
        const int producer = std::stoi(event);
        const int sequence = std::stoi(event.substr(event.find(':') + 1));
        ASSERT_EQ(event, eventOf(producer, sequence, kSize));
        // Events of different producers may interleave, but each producer's own events must arrive
        // in push order.
        EXPECT_EQ(sequence, next[std::size_t(producer)]) << "producer " << producer;
        next[std::size_t(producer)] = sequence + 1;
    }
    for (auto& thread : producers) thread.join();
    EXPECT_EQ(next, std::vector<int>(kProducers, kEach));
    // All 2000 events have been read, so nothing is left.
    EXPECT_EQ(queue.pop(0).event, std::nullopt);
}

}  // namespace
}  // namespace tessel::sync
