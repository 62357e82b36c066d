/*
 * Checks matching by name and poster, direct delivery on the posting thread, repeated removal, and
 * that blocks may add and remove observations and that queued ones run on their queue.
 */
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace foundation {
namespace {

TEST(NotificationCenter, DeliversByNameAndPosterOnThePostingThread) {
    NotificationCenter center;
    int a = 0, b = 0;
    std::vector<std::string> seen;
    const std::thread::id poster = std::this_thread::get_id();
    bool onPoster = true;
    center.addObserver("change", &a, nullptr, [&](const Notification& n) {
        onPoster = onPoster && std::this_thread::get_id() == poster;
        seen.push_back("a:" + n.name);
    });
    // With a null object, this observer takes "change" from any poster.
    const auto any = center.addObserver("change", nullptr, nullptr,
                                        [&](const Notification&) { seen.push_back("any"); });
    // The post from &a reaches both observers, the post from &b reaches only "any", and "other"
    // reaches neither, giving three entries in token order.
    center.post({"change", &a});
    center.post({"change", &b});
    center.post({"other", &a});
    EXPECT_EQ(seen, (std::vector<std::string>{"a:change", "any", "any"}));
    EXPECT_TRUE(onPoster);
    center.removeObserver(any);
    // The second removal of the same token does nothing, so only the &a observer is left.
    center.removeObserver(any);
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, BlocksMayRemoveAndAddObservationsAndQueuedOnesRunOnTheirQueue) {
    NotificationCenter center;
    DispatchQueue queue("test.notes");
    std::promise<bool> ranOnQueue;
    NotificationCenter::Token self = 0;
    // The block captures self by reference, so it sees the token assigned here before any post.
    self = center.addObserver("n", nullptr, nullptr, [&](const Notification&) {
        center.removeObserver(self);
        center.addObserver("n", nullptr, &queue,
                           [&](const Notification&) { ranOnQueue.set_value(queue.isCurrent()); });
    });
    // The first post copied its matches before this block ran, so the queued observer added here
    // is not called yet. It is the one observation left.
    center.post({"n", nullptr});
    EXPECT_EQ(center.observerCount(), 1u);
    center.post({"n", nullptr});
    // The second post reaches only the queued observer; get waits until it has run on the queue.
    EXPECT_TRUE(ranOnQueue.get_future().get());
}

}  // namespace
}  // namespace foundation
