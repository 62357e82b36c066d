#include "platform/foundation/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/foundation/testing/no_new_threads.h"

namespace foundation {
namespace {

TEST(Blocking, ReturnsTheValueOrRethrowsOnTheCallingThread) {
    const auto caller = std::this_thread::get_id();
    EXPECT_EQ(blocking([&] { return std::this_thread::get_id() != caller; }), true);
    EXPECT_THROW(blocking([]() -> int { throw std::runtime_error("no model"); }),
                 std::runtime_error);
    EXPECT_FALSE(blocking([] { return isCancelled(); }));
}

TEST(Detach, WaitForDetachedSeesEveryTaskFinishedAndItsStateReleased) {
    auto owned = std::make_shared<std::atomic<int>>(0);
    std::weak_ptr<std::atomic<int>> watch = owned;
    for (int i = 0; i < 8; ++i) {
        detach([owned] { ++*owned; });
    }
    detach([] { throw std::runtime_error("dropped"); });
    owned.reset();
    waitForDetached();
    EXPECT_TRUE(watch.expired());  // every task ran and let go of what it captured
}

TEST(Detach, TheHandleCancelsTheTaskAndTheGroupsItCreates) {
    std::latch started(1);
    std::atomic<bool> sawCancellation = false, groupCancelled = false;
    DetachedTask task = detach([&] {
        EXPECT_FALSE(isCancelled());
        started.count_down();
        while (!isCancelled()) std::this_thread::yield();
        sawCancellation = true;
        TaskGroup<int> group;
        groupCancelled = group.isCancelled();
    });
    started.wait();
    EXPECT_FALSE(task.isCancelled());
    task.cancel();
    task.cancel();  // again: no effect
    waitForDetached();
    EXPECT_TRUE(task.isCancelled());
    EXPECT_TRUE(sawCancellation);
    EXPECT_TRUE(groupCancelled);
    task.cancel();  // after the end: still harmless

    DetachedTask none;  // names no task
    none.cancel();
    EXPECT_FALSE(none.isCancelled());
}

TEST(TaskGroup, ResultsComeInCompletionOrder) {
    TaskGroup<int> group;
    std::latch firstDone(1);
    group.addTask([&] {
        firstDone.wait();
        return 1;
    });
    group.addTask([&] { return 2; });
    EXPECT_EQ(group.next(), 2);
    firstDone.count_down();
    EXPECT_EQ(group.next(), 1);
    EXPECT_EQ(group.next(), std::nullopt);
}

TEST(TaskGroup, TheFirstFailureCancelsTheOthersWhichAreAwaited) {
    std::atomic<int> sawCancellation = 0;
    {
        TaskGroup<int> group;
        for (int i = 0; i < 3; ++i) {
            group.addTask([&] {
                while (!isCancelled()) std::this_thread::yield();
                ++sawCancellation;
                checkCancellation();
                return 0;
            });
        }
        group.addTask([]() -> int { throw std::runtime_error("window failed"); });
        EXPECT_THROW(
            {
                while (group.next()) {
                }
            },
            std::runtime_error);
        EXPECT_TRUE(group.isCancelled());
    }
    EXPECT_EQ(sawCancellation, 3);  // the group ended only after every child had stopped
}

TEST(TaskGroup, CancellingAGroupCancelsTheGroupsItsChildrenCreate) {
    TaskGroup<bool> outer;
    std::latch innerStarted(1);
    outer.addTask([&] {
        TaskGroup<bool> inner;
        inner.addTask([&] {
            innerStarted.count_down();
            while (!isCancelled()) std::this_thread::yield();
            return true;
        });
        return inner.next().value_or(false);
    });
    innerStarted.wait();
    outer.cancelAll();
    EXPECT_EQ(outer.next(), true);
}

TEST(TaskGroup, LeavingByAnExceptionCancelsAndAwaitsTheChildren) {
    std::atomic<bool> stopped = false;
    try {
        TaskGroup<int> group;
        group.addTask([&] {
            while (!isCancelled()) std::this_thread::yield();
            stopped = true;
            return 0;
        });
        throw std::runtime_error("read failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(stopped);
}

// The next two run repeatedly under ThreadSanitizer (their names say "Racing").

// A group created by a child while its parent is being cancelled is cancelled too, whether it
// links to the parent before, during or after the cancellation; so is a child added to a group
// already cancelled. A group that missed the cancellation would leave its child spinning.
TEST(TaskGroup, CancellationRacingNestedGroupCreationReachesEveryGroup) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TaskGroup<int> outer;
        for (int c = 0; c < 4; ++c) {
            outer.addTask([] {
                TaskGroup<bool> inner;
                inner.addTask([] {
                    while (!isCancelled()) std::this_thread::yield();
                    return true;
                });
                return inner.next().value_or(false) ? 1 : 0;
            });
        }
        std::thread canceller([&] { outer.cancelAll(); });
        if (round % 2) std::this_thread::yield();
        outer.addTask([] { return 1; });  // before, during or after the cancellation
        canceller.join();
        outer.addTask([] { return isCancelled() ? 1 : 0; });
        int cancelled = 0;
        while (const auto result = outer.next()) cancelled += *result;
        EXPECT_EQ(cancelled, 6);
    }
}

// Children finishing at once with a failing sibling: every outcome comes out of next() exactly
// once, the failure among them, and the group is cancelled from the failure on.
TEST(TaskGroup, ResultsRacingAFailureAreEachDeliveredOnce) {
    constexpr int kChildren = 8;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TaskGroup<int> group;
        std::latch go(kChildren + 1);
        for (int c = 0; c < kChildren; ++c) {
            group.addTask([&go, c] {
                go.arrive_and_wait();
                return c;
            });
        }
        group.addTask([&go]() -> int {
            go.arrive_and_wait();
            throw std::runtime_error("window failed");
        });
        std::vector<int> seen(kChildren, 0);
        int failures = 0;
        for (;;) {
            try {
                const auto result = group.next();
                if (!result) break;
                ++seen[std::size_t(*result)];
            } catch (const std::runtime_error&) {
                ++failures;
                EXPECT_TRUE(group.isCancelled());
            }
        }
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(seen, std::vector<int>(kChildren, 1));
    }
}

// A child or detached task whose thread cannot start is reported to the caller and not awaited:
// the group ends and waitForDetached returns.
TEST(TaskGroup, AChildThatCannotStartIsNotAwaited) {
    bool groupRefused = false, detachRefused = false;
    std::optional<int> left;
    {
        TaskGroup<int> group;
        std::optional<testing::NoNewThreads> noThreads(std::in_place);
        try {
            group.addTask([] { return 1; });
        } catch (const std::system_error&) {
            groupRefused = true;
        }
        try {
            detach([] {});
        } catch (const std::system_error&) {
            detachRefused = true;
        }
        noThreads.reset();
        left = group.next();
    }
    EXPECT_TRUE(groupRefused);
    EXPECT_TRUE(detachRefused);
    EXPECT_EQ(left, std::nullopt);
    waitForDetached();
}

}  // namespace
}  // namespace foundation
