/*
 * Drives the update bridge through the appkit and updater control hooks, which create or destroy
 * the application object and record controllers, checks, activations and relaunch answers. Every
 * test starts with the application present and the records cleared, and ends by letting waiting
 * work run. The cases cover which information dictionaries start the updater, that repeated or
 * concurrent starts make one controller, that requests wait for the application object and run in
 * order, that checks are dropped without a controller, and how busy and idle states keep and
 * release relaunch blocks.
 */
#include "update/update_bridge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/appkit/running_application.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/updater/control.h"
#include "update/testing/update_world.h"

namespace tessel::update {
namespace {

using testing::eventually;
using testing::info;
using testing::kFeed;
using testing::kKey;
using testing::settle;

class UpdateBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application must exist before settle, whose main-queue flush drains work left by the
        // previous test; the records are cleared only afterwards, so that drained work does not
        // show up in this test.
        appkit::control::createApplication();
        settle();
        updater::control::reset();
        appkit::control::reset();
    }
    void TearDown() override {
        // Work a test left waiting runs now, so that it cannot reach the next test.
        appkit::control::createApplication();
        settle();
    }

    // A bridge whose controller exists.
    std::shared_ptr<UpdateBridge> started() {
        auto bridge = UpdateBridge::make();
        EXPECT_TRUE(bridge->start(info(kFeed, kKey)));
        // After settle the controller-making work has run, so callers can check or answer at once.
        settle();
        return bridge;
    }
};

TEST_F(UpdateBridgeTest, StartNeedsBothKeysAsTextsOfAtLeastOneCharacter) {
    const std::optional<std::string> missing;
    const struct {
        const char* name;
        std::optional<std::string> feed, key;
        bool starts;
    } cases[] = {
        {"both", kFeed, kKey, true},
        {"one-character texts", "<string>x</string>", "<string>k</string>", true},
        {"no feed", missing, kKey, false},
        {"empty feed", "<string></string>", kKey, false},
        {"feed not a text", "<integer>1</integer>", kKey, false},
        {"feed a dictionary", "<dict><key>a</key><string>b</string></dict>", kKey, false},
        {"no key", kFeed, missing, false},
        {"empty key", kFeed, "<string/>", false},
        {"key as data", kFeed, "<data>AAEC</data>", false},
        {"neither", missing, missing, false},
    };
    for (const auto& c : cases) {
        // Cleared per case so the controller count covers only this case's bridge.
        updater::control::reset();
        {
            auto bridge = UpdateBridge::make();
            EXPECT_EQ(bridge->start(info(c.feed, c.key)), c.starts) << c.name;
            settle();
            EXPECT_EQ(updater::control::controllers().size(), c.starts ? 1u : 0u) << c.name;
        }
    }
    auto bridge = UpdateBridge::make();
    // A dictionary with no entries at all also fails.
    EXPECT_FALSE(bridge->start(foundation::PropertyListDictionary()));
}

TEST_F(UpdateBridgeTest, TwoStartsMakeOneControllerThatStartsNowWithTheDelegateOnly) {
    auto bridge = UpdateBridge::make();
    EXPECT_TRUE(bridge->start(info(kFeed, kKey)));
    EXPECT_TRUE(bridge->start(info(kFeed, kKey)));
    settle();
    // A start after the controller exists still answers true and makes nothing new, because the
    // started flag is already set.
    EXPECT_TRUE(bridge->start(info(kFeed, kKey)));  // after the controller exists, too
    settle();
    const auto made = updater::control::controllers();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0].startingUpdater);
    EXPECT_TRUE(made[0].hasUpdaterDelegate);
    EXPECT_FALSE(made[0].hasUserDriverDelegate);
    EXPECT_TRUE(made[0].madeOnMainThread);
}

TEST_F(UpdateBridgeTest, ThirtyTwoThreadsStartingAtOnceMakeOneController) {
    constexpr int kThreads = 32;
    auto bridge = UpdateBridge::make();
    const auto dictionary = info(kFeed, kKey);
    // Every thread blocks at the latch until all 32 arrive, so the starts contend for the bridge's
    // lock at once.
    std::latch go(kThreads);
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            go.arrive_and_wait();
            if (bridge->start(dictionary)) ++started;
        });
    }
    for (auto& thread : threads) thread.join();
    settle();
    // All 32 calls answer true, whether a thread set the started flag or found it already set;
    // only the one that set it queued controller creation.
    EXPECT_EQ(started.load(), kThreads);
    EXPECT_EQ(updater::control::controllers().size(), 1u);
}

TEST_F(UpdateBridgeTest, WorkWaitsForTheApplicationObjectAndRunsOnceItExists) {
    appkit::control::destroyApplication();
    auto bridge = UpdateBridge::make();
    EXPECT_TRUE(bridge->start(info(kFeed, kKey)));
    bridge->check();
    // Several polls pass without the object: nothing is made, the requests still wait.
    std::this_thread::sleep_for(3 * appkit::kApplicationPollInterval +
                                appkit::kApplicationPollInterval / 2);
    EXPECT_TRUE(updater::control::controllers().empty());
    // Two requests wait: the start's controller creation and the check.
    EXPECT_EQ(appkit::control::applicationWaiters(), 2u);

    appkit::control::createApplication();
    settle();
    std::this_thread::sleep_for(2 * appkit::kApplicationPollInterval);
    settle();
    // In request order: the controller first, so the check finds it.
    EXPECT_EQ(updater::control::controllers().size(), 1u);
    EXPECT_EQ(updater::control::checks().size(), 1u);
}

TEST_F(UpdateBridgeTest, ACheckNeedsTheControllerAndIsNotRemembered) {
    auto bridge = UpdateBridge::make();
    // With no controller, the queued check returns before activating the application or checking.
    bridge->check();
    settle();
    EXPECT_TRUE(updater::control::checks().empty());
    EXPECT_TRUE(appkit::control::activations().empty());

    EXPECT_TRUE(bridge->start(info(kFeed, kKey)));
    settle();
    EXPECT_TRUE(updater::control::checks().empty());  // the early check is gone

    bridge->check();
    settle();
    const auto checks = updater::control::checks();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_TRUE(checks[0].onMainThread);
    EXPECT_TRUE(checks[0].withoutSender);
    const auto activations = appkit::control::activations();
    ASSERT_EQ(activations.size(), 1u);
    EXPECT_EQ(activations[0].pid, getpid());
    EXPECT_EQ(activations[0].options, appkit::NSApplicationActivateIgnoringOtherApps);
}

// A relaunch block that counts its calls and tells whether it is still held by someone.
struct RelaunchBlock {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> offMain = std::make_shared<std::atomic<bool>>(false);
    // Expires once every copy of the block, each holding the shared int, is destroyed; this is how
    // held tells whether anyone still keeps it.
    std::weak_ptr<int> token;

    std::function<void()> make() {
        auto owned = std::make_shared<int>(0);
        token = owned;
        return [calls = calls, offMain = offMain, owned] {
            ++*calls;
            // Records any call made off the main queue; the tests expect none.
            if (!foundation::DispatchQueue::main().isCurrent()) *offMain = true;
        };
    }
    bool held() const { return !token.expired(); }
};

TEST_F(UpdateBridgeTest, TheRelaunchWaitsWhileBusyAndGoesOnOnceIdle) {
    enum Kind { busy, idle, ask };
    struct Step {
        Kind kind;
        int block = 0;        // ask: which block the framework hands over
        bool answer = false;  // ask: the delegate's answer
    };
    // Each case is a sequence of steps, with settle after each step, plus the expected call count
    // and hold state of every block at the end. For two asks while busy: block 0 is kept and
    // answered true, block 1 replaces it so block 0 is released uncalled, and going idle runs
    // block 1 once on the main queue and then drops it, giving calls {0, 1} and held {false,
    // false}.
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> calls;  // per block, at the end
        std::vector<bool> held;  // per block, at the end
    } cases[] = {
        {"busy, ask, idle, idle", {{busy}, {ask, 0, true}, {idle}, {idle}}, {1}, {false}},
        {"busy, ask, busy", {{busy}, {ask, 0, true}, {busy}}, {0}, {true}},
        {"idle ask keeps nothing", {{ask, 0, false}, {busy}, {idle}}, {0}, {false}},
        {"busy, idle, ask", {{busy}, {idle}, {ask, 0, false}}, {0}, {false}},
        {"two asks while busy keep the second",
         {{busy}, {ask, 0, true}, {ask, 1, true}, {idle}},
         {0, 1},
         {false, false}},
    };
    for (const auto& c : cases) {
        // A fresh started bridge per case, so busy state and kept blocks never carry over.
        auto bridge = started();
        std::vector<RelaunchBlock> blocks(c.calls.size());
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case busy:
                    bridge->busy(true);
                    break;
                case idle:
                    bridge->busy(false);
                    break;
                case ask: {
                    const auto answer =
                        updater::control::askToPostponeRelaunch(blocks[step.block].make());
                    ASSERT_TRUE(answer.has_value()) << c.name;
                    EXPECT_EQ(*answer, step.answer) << c.name;
                    break;
                }
            }
            settle();
        }
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].calls->load(), c.calls[i]) << c.name << ", block " << i;
            EXPECT_EQ(blocks[i].held(), c.held[i]) << c.name << ", block " << i;
            EXPECT_FALSE(blocks[i].offMain->load()) << c.name << ", block " << i;
        }
    }
}

TEST_F(UpdateBridgeTest, ARelaunchReleasedBeforeTheApplicationExistsWaitsForIt) {
    auto bridge = started();
    RelaunchBlock block;
    bridge->busy(true);
    ASSERT_EQ(updater::control::askToPostponeRelaunch(block.make()), true);
    appkit::control::destroyApplication();
    // Going idle releases the block into the application wait, where it stays while no object
    // exists.
    bridge->busy(false);
    std::this_thread::sleep_for(2 * appkit::kApplicationPollInterval);
    EXPECT_EQ(block.calls->load(), 0);
    appkit::control::createApplication();
    settle();
    // Once the object exists, the block runs once, on the main queue.
    EXPECT_TRUE(eventually([&] { return block.calls->load() == 1; }));
    EXPECT_FALSE(block.offMain->load());
}

}  // namespace
}  // namespace tessel::update
