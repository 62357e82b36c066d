/*
 * Checks the handle registry: handles start at 1 and are never reused, lookups answer only for the
 * kind asked, removal hands back the object without ending a user's hold on it, exhaustion is
 * refused, and the two process-wide registries count separately.
 */
#include "audio/capture/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace tessel::capture {
namespace {

// Two unrelated kinds, so get<> can be asked for the wrong one.
struct Tap : Registered {};
struct Token : Registered {};

TEST(Registry, IssuesHandlesFromOneAndNeverReusesThem) {
    Registry registry;
    auto first = std::make_shared<Tap>();
    EXPECT_EQ(registry.add(first), 1);
    EXPECT_EQ(registry.add(std::make_shared<Tap>()), 2);
    EXPECT_EQ(registry.remove(1), first);
    EXPECT_EQ(registry.remove(1), nullptr);
    EXPECT_EQ(registry.get<Tap>(1), nullptr);
    // Handle 1 is free again, yet the next add gets 3.
    EXPECT_EQ(registry.add(std::make_shared<Tap>()), 3);
}

TEST(Registry, GetAnswersOnlyForTheRequestedKind) {
    Registry registry;
    auto tap = std::make_shared<Tap>();
    const auto handle = registry.add(tap);
    EXPECT_EQ(registry.get<Tap>(handle), tap);
    // Asking for the base kind finds any registered object.
    EXPECT_EQ(registry.get<Registered>(handle), tap);
    EXPECT_EQ(registry.get<Token>(handle), nullptr);
    EXPECT_EQ(registry.get<Tap>(0), nullptr);
    // 0 and negative handles are never issued, so they find nothing.
    EXPECT_EQ(registry.get<Tap>(-1), nullptr);
}

TEST(Registry, ARemovedObjectLivesOnWhileAUserHoldsIt) {
    Registry registry;
    const auto handle = registry.add(std::make_shared<Tap>());
    std::weak_ptr<Tap> watch;
    {
        auto inUse = registry.get<Tap>(handle);
        watch = inUse;
        // Removal drops only the registry's reference; inUse keeps the object alive.
        registry.remove(handle);
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

struct NearlyFull : Registry {
    // Starts the count so that the first add issues INT32_MAX - 1, the last handle this registry
    // gives.
    NearlyFull() : Registry(std::numeric_limits<std::int32_t>::max() - 1) {}
};

TEST(Registry, RefusesOnceTheLastHandleIsIssued) {
    NearlyFull registry;
    EXPECT_EQ(registry.add(std::make_shared<Tap>()), std::numeric_limits<std::int32_t>::max() - 1);
    auto refused = std::make_shared<Tap>();
    // 0 means refused, and every later add is refused too.
    EXPECT_EQ(registry.add(refused), 0);
    EXPECT_EQ(refused.use_count(), 1);  // not kept: the caller still owns it alone
    EXPECT_EQ(registry.add(std::make_shared<Tap>()), 0);
}

TEST(Registry, ConcurrentAddsGetDistinctHandles) {
    Registry registry;
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::vector<std::int32_t>> issued(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const auto h = registry.add(std::make_shared<Tap>());
                issued[t].push_back(h);
                // Removing every other handle checks that removals never let a handle be issued
                // twice.
                if (i % 2 == 0) registry.remove(h);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::int32_t> all;
    for (const auto& handles : issued) all.insert(handles.begin(), handles.end());
    EXPECT_EQ(all.size(), std::size_t(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 1);
    // 2,000 adds in all give exactly the handles 1 through 2,000.
    EXPECT_EQ(*all.rbegin(), kThreads * kEach);
}

TEST(Registry, EachProcessWideRegistryCountsItsOwnHandles) {
    const auto capture = captures().add(std::make_shared<Tap>());
    const auto token = activities().add(std::make_shared<Token>());
    // Each registry keeps its own counter, so the same number can name a capture and a token at
    // once.
    EXPECT_EQ(capture, token);
    const auto tap = captures().get<Tap>(capture);
    EXPECT_NE(tap, nullptr);
    EXPECT_EQ(captures().remove(capture), tap);
    EXPECT_EQ(captures().get<Tap>(capture), nullptr);
    EXPECT_NE(activities().get<Token>(token), nullptr);
}

}  // namespace
}  // namespace tessel::capture
