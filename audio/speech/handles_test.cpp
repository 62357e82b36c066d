/*
 * Exercises the handle registry: handles are issued upward from 1 and never reused, and a removed
 * object lives on while a caller still holds it. Issuing stops with 0 after the last handle, and
 * concurrent adds never collide.
 */
#include "audio/speech/handles.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace tessel::speech {
namespace {

struct Thing {};

TEST(Handles, IssuesHandlesFromOneAndNeverReusesThem) {
    Handles<Thing> handles;
    auto first = std::make_shared<Thing>();
    EXPECT_EQ(handles.add(first), 1);
    EXPECT_EQ(handles.add(std::make_shared<Thing>()), 2);
    EXPECT_EQ(handles.get(1), first);
    EXPECT_EQ(handles.remove(1), first);
    // A second removal of the same handle finds nothing and answers null.
    EXPECT_EQ(handles.remove(1), nullptr);
    EXPECT_EQ(handles.get(1), nullptr);
    // Zero and negative handles are never issued, so looking them up fails.
    EXPECT_EQ(handles.get(0), nullptr);
    EXPECT_EQ(handles.get(-1), nullptr);
    // Handle 1 is free again but is not reused; the count goes on to 3.
    EXPECT_EQ(handles.add(std::make_shared<Thing>()), 3);
}

TEST(Handles, ARemovedObjectLivesOnWhileAUserHoldsIt) {
    Handles<Thing> handles;
    const auto handle = handles.add(std::make_shared<Thing>());
    std::weak_ptr<Thing> watch;
    {
        auto inUse = handles.get(handle);
        watch = inUse;
        // Removal drops only the registry's reference; the one held by inUse keeps the object
        // alive until the block ends.
        handles.remove(handle);
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

struct NearlyFull : Handles<Thing> {
    // Starts the count at the second-largest int32, so exactly one more handle can be issued.
    NearlyFull() : Handles<Thing>(std::numeric_limits<std::int32_t>::max() - 1) {}
};

TEST(Handles, RefusesOnceTheLastHandleIsIssued) {
    NearlyFull handles;
    EXPECT_EQ(handles.add(std::make_shared<Thing>()), std::numeric_limits<std::int32_t>::max() - 1);
    auto refused = std::make_shared<Thing>();
    EXPECT_EQ(handles.add(refused), 0);
    // A refused object is not stored, so the test's own reference is the only one.
    EXPECT_EQ(refused.use_count(), 1);  // not kept
    EXPECT_EQ(handles.get(std::numeric_limits<std::int32_t>::max()), nullptr);
}

TEST(Handles, ConcurrentAddsGetDistinctHandles) {
    Handles<Thing> handles;
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::vector<std::int32_t>> issued(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const auto h = handles.add(std::make_shared<Thing>());
                issued[t].push_back(h);
                if (i % 2 == 0) handles.remove(h);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::int32_t> all;
    for (const auto& each : issued) all.insert(each.begin(), each.end());
    // Removing every other handle changes nothing: all 2000 handles are distinct and fill 1 to
    // 2000.
    EXPECT_EQ(all.size(), std::size_t(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), kThreads * kEach);
}

}  // namespace
}  // namespace tessel::speech
