/*
 * Tests whenApplicationReady and the appearance observers through the control functions. Blocks
 * given before the object exists stay pending across polls and run in request order once it is
 * created. A block given afterwards runs on the next main-queue turn. A destroyed object sends
 * later blocks back to wait, and a throwing block does not stop the others. Runs records each
 * block's id under its mutex, and await polls that record from the test thread.
 */
#include "platform/appkit/application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "platform/appkit/control.h"
#include "platform/foundation/dispatch_queue.h"

namespace appkit {
namespace {

using namespace std::chrono_literals;

// Records which blocks ran, in order, and whether they ran on the main queue with the object.
class Runs {
public:
    std::function<void(NSApplication&)> block(int id) {
        return [this, id](NSApplication& application) {
            tessel::MutexLock lock(mutex_);
            ran_.push_back(id);
            // Once any block runs off the main queue, or with an object other than the shared one,
            // properly_ stays false for good.
            properly_ = properly_ && foundation::DispatchQueue::main().isCurrent() &&
                        &application == NSApplication::shared();
        };
    }
    // The blocks that ran, once `count` did or five seconds passed.
    std::vector<int> await(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            {
                tessel::MutexLock lock(mutex_);
                // The deadline returns whatever ran, so a block that never runs shows up as a
                // short vector in EXPECT_EQ instead of hanging the test; await(0) returns at once.
                if (ran_.size() >= count || std::chrono::steady_clock::now() > deadline) {
                    return ran_;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
    }
    bool properly() {
        tessel::MutexLock lock(mutex_);
        return properly_;
    }

private:
    tessel::Mutex mutex_;
    std::vector<int> ran_ GUARDED_BY(mutex_);
    bool properly_ GUARDED_BY(mutex_) = true;
};

void drainMain() {
    // An empty sync block returns only after everything queued ahead of it on the main queue has
    // run, so a check already queued has finished.
    foundation::DispatchQueue::main().sync([] {});
}

TEST(ApplicationTest, BlocksWaitForTheObjectAndThenRunInRequestOrder) {
    // The tests share one application object, so this makes the blocks wait whatever an earlier
    // test left behind.
    control::destroyApplication();
    Runs runs;
    for (int id = 1; id <= 3; ++id) whenApplicationReady(runs.block(id));
    // Several polls come and go without the object; every block stays pending.
    std::this_thread::sleep_for(3 * kApplicationPollInterval);
    drainMain();
    EXPECT_FALSE(NSApplication::exists());
    EXPECT_EQ(control::applicationWaiters(), 3u);
    EXPECT_TRUE(runs.await(0).empty());

    // createApplication does not run the blocks; the next queued checkForApplication does, within
    // one poll interval, hence the wait in await(3).
    control::createApplication();
    EXPECT_TRUE(NSApplication::exists());
    EXPECT_EQ(runs.await(3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(control::applicationWaiters(), 0u);

    // Once the object exists a new block runs on the next turn of the main queue.
    whenApplicationReady(runs.block(4));
    EXPECT_EQ(runs.await(4), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(runs.properly());
}

TEST(ApplicationTest, AnEndedApplicationMakesLaterBlocksWaitForTheNextOne) {
    control::createApplication();
    // Creating and then destroying ends with no object; after the drain, the queued block must
    // still be pending.
    control::destroyApplication();
    Runs runs;
    whenApplicationReady(runs.block(1));
    drainMain();
    EXPECT_EQ(control::applicationWaiters(), 1u);
    control::createApplication();
    EXPECT_EQ(runs.await(1), (std::vector<int>{1}));
    EXPECT_TRUE(runs.properly());
}

TEST(ApplicationTest, AThrowingBlockDoesNotStopTheOthers) {
    control::createApplication();
    Runs runs;
    // checkForApplication swallows this exception, so block 2 still runs and is the only id
    // recorded.
    whenApplicationReady([](NSApplication&) { throw std::runtime_error("fails"); });
    whenApplicationReady(runs.block(2));
    EXPECT_EQ(runs.await(1), (std::vector<int>{2}));
}

TEST(ApplicationTest, AppearanceObserversHearChangesAndMayOutliveTheApplication) {
    control::createApplication();
    std::vector<std::string> seen;  // main thread only
    std::unique_ptr<KeyValueObservation> observation;
    control::onMain([&](NSApplication& application) {
        observation = application.observeEffectiveAppearance(
            [&](const NSAppearance& appearance) { seen.push_back(appearance.name()); });
    });
    control::setEffectiveAppearance(NSAppearanceNameDarkAqua);
    // This is reset on the main queue because the handler touches seen; the Aqua change after it
    // must not reach the handler.
    foundation::DispatchQueue::main().sync([&] { observation.reset(); });
    control::setEffectiveAppearance(NSAppearanceNameAqua);
    control::onMain([&](NSApplication& application) {
        observation = application.observeEffectiveAppearance([](const NSAppearance&) {});
    });
    // This drops the application and its observer list; the reset below then finds the weak list
    // expired and does nothing.
    control::destroyApplication();
    foundation::DispatchQueue::main().sync([&] { observation.reset(); });
    EXPECT_EQ(seen, (std::vector<std::string>{NSAppearanceNameDarkAqua}));
}

}  // namespace
}  // namespace appkit
