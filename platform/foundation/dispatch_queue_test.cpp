/*
 * Tests DispatchQueue: serial order, delayed blocks, inline and rethrowing sync, teardown that
 * drops blocks not yet due, a queue released from its own block, and the single thread of the main
 * queue.
 */
#include "platform/foundation/dispatch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

namespace foundation {
namespace {

using namespace std::chrono_literals;

TEST(DispatchQueue, RunsBlocksOneAtATimeInOrder) {
    std::vector<int> order;
    // Counts the blocks running at once; a count above one sets overlapped.
    std::atomic<int> active = 0;
    bool overlapped = false;
    {
        DispatchQueue queue("test.serial");
        for (int i = 0; i < 100; ++i) {
            queue.async([&, i] {
                overlapped |= ++active > 1;
                order.push_back(i);
                --active;
            });
        }
        // The empty block runs after all 100 earlier blocks, so they are done before the queue
        // goes out of scope.
        queue.sync([] {});
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[std::size_t(i)], i);
    EXPECT_FALSE(overlapped);
}

TEST(DispatchQueue, DelayedBlocksRunWhenDueAfterEarlierOnes) {
    DispatchQueue queue("test.delayed");
    std::vector<int> order;
    std::promise<void> done;
    queue.asyncAfter(30ms, [&] {
        order.push_back(2);
        done.set_value();
    });
    // Enqueued later than the 30 ms block but due sooner, so it runs first; the async block, due
    // now, runs before both.
    queue.asyncAfter(10ms, [&] { order.push_back(1); });
    queue.async([&] { order.push_back(0); });
    done.get_future().wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(DispatchQueue, SyncRunsInlineOnTheQueueAndRethrows) {
    DispatchQueue queue("test.sync");
    bool inner = false;
    queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        // Nested sync on the queue's own thread runs inline.
        queue.sync([&] { inner = true; });  // would deadlock if it were enqueued
    });
    EXPECT_TRUE(inner);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("failed"); }), std::runtime_error);
}

TEST(DispatchQueue, DestructionRunsDueBlocksAndDropsLaterOnes) {
    std::atomic<int> ran = 0;
    {
        DispatchQueue queue("test.teardown");
        queue.async([&] { ++ran; });
        // Not due for an hour, so destruction drops it and ran stays 1.
        queue.asyncAfter(1h, [&] { ran += 100; });
    }
    EXPECT_EQ(ran, 1);
}

TEST(DispatchQueue, AQueueMayBeReleasedByItsOwnBlock) {
    auto queue = std::make_shared<DispatchQueue>("test.self");
    std::promise<void> released;
    std::weak_ptr<DispatchQueue> watch = queue;
    // The block holds the last owner. Resetting it destroys the queue on the queue's own thread,
    // which takes the detach path.
    queue->async([owner = queue, &released]() mutable {
        owner.reset();
        released.set_value();
    });
    queue.reset();  // the block holds the last reference now
    released.get_future().wait();
    // Expired shows the queue was destroyed inside its own block.
    EXPECT_TRUE(watch.expired());
}

TEST(DispatchQueue, TheMainQueueIsOneDedicatedThread) {
    EXPECT_EQ(&DispatchQueue::main(), &DispatchQueue::main());
    // The test's own thread is not the main queue's thread.
    EXPECT_FALSE(DispatchQueue::main().isCurrent());
    std::thread::id first, second;
    DispatchQueue::main().sync([&] { first = std::this_thread::get_id(); });
    DispatchQueue::main().sync([&] { second = std::this_thread::get_id(); });
    EXPECT_EQ(first, second);
    EXPECT_NE(first, std::this_thread::get_id());
}

}  // namespace
}  // namespace foundation
