#include "platform/foundation/tasks.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <system_error>
#include <vector>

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

TEST(TaskGroup, ResultsComeInCompletionOrder) {
    TaskGroup<int> group;
    std::latch firstDone(1);
    group.addTask([&] {
        firstDone.wait();
        return 1;
    });
    group.addTask([&] {
        return 2;
    });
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

// A child or detached task whose thread cannot start is reported to the caller and not awaited:
// the group ends and waitForDetached returns.
TEST(TaskGroup, AChildThatCannotStartIsNotAwaited) {
    pthread_attr_t defaults;
    ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
    pthread_attr_t unstartable;
    ASSERT_EQ(pthread_attr_init(&unstartable), 0);
    // More stack than the address space holds: no thread can start.
    ASSERT_EQ(pthread_attr_setstacksize(&unstartable, std::size_t(1) << 50), 0);
    ASSERT_EQ(pthread_setattr_default_np(&unstartable), 0);
    pthread_attr_destroy(&unstartable);
    bool groupRefused = false, detachRefused = false;
    std::optional<int> left;
    {
        TaskGroup<int> group;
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
        ASSERT_EQ(pthread_setattr_default_np(&defaults), 0);
        left = group.next();
    }
    EXPECT_TRUE(groupRefused);
    EXPECT_TRUE(detachRefused);
    EXPECT_EQ(left, std::nullopt);
    waitForDetached();
    pthread_attr_destroy(&defaults);
}

}  // namespace
}  // namespace foundation
