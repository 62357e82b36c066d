/*
 * Drives the exported C functions against test doubles of the application, the main bundle and the
 * updater framework. nb_update_start must answer 0 until the main bundle's Info.plist names both a
 * feed and a key, then 1. nb_update_check and nb_update_busy must then reach the framework. The C
 * functions return without waiting for the main queue, so settle() runs before each inspection of
 * the framework's recorded controllers and checks.
 */
#include "update/c_interface.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/appkit/control.h"
#include "platform/foundation/bundle_control.h"
#include "platform/updater/control.h"
#include "update/testing/update_world.h"

namespace tessel::update {
namespace {

using testing::BundleFolder;
using testing::infoPlist;
using testing::kFeed;
using testing::kKey;
using testing::settle;

// The C interface serves the process's one bridge, so its whole life is one test.
TEST(UpdateCInterfaceTest, TheMainBundlesInfoPlistDecidesAndTheCallsReachTheFramework) {
    appkit::control::createApplication();
    settle();
    // Clears whatever the updater double recorded before this test.
    updater::control::reset();
    BundleFolder bundle;

    foundation::control::setMainBundlePath(std::nullopt);
    EXPECT_EQ(nb_update_start(), 0);  // no bundle
    foundation::control::setMainBundlePath(bundle.app());
    EXPECT_EQ(nb_update_start(), 0);  // a bundle without Info.plist
    // A feed with an empty key string is refused.
    bundle.writeInfoPlist(infoPlist(kFeed, "<string></string>"));
    EXPECT_EQ(nb_update_start(), 0);
    bundle.writeInfoPlist("<plist><dict><key>SUFeedURL</key>");  // not well-formed
    EXPECT_EQ(nb_update_start(), 0);
    // After only failed starts, a check request reaches nothing: no controller exists and no check
    // is recorded.
    nb_update_check();
    settle();
    EXPECT_TRUE(updater::control::controllers().empty());
    EXPECT_TRUE(updater::control::checks().empty());

    bundle.writeInfoPlist(infoPlist(kFeed, kKey));
    EXPECT_EQ(nb_update_start(), 1);
    // A second successful start still answers 1 but creates no second controller.
    EXPECT_EQ(nb_update_start(), 1);
    settle();
    EXPECT_EQ(updater::control::controllers().size(), 1u);
    nb_update_check();
    settle();
    EXPECT_EQ(updater::control::checks().size(), 1u);

    std::atomic<int> calls{0};
    nb_update_busy(7);  // any non-zero value is busy
    // While busy, the framework's request to postpone the relaunch is answered true and its
    // callback is held. Going idle runs that callback exactly once.
    EXPECT_EQ(updater::control::askToPostponeRelaunch([&] { ++calls; }), true);
    nb_update_busy(0);
    settle();
    EXPECT_EQ(calls.load(), 1);

    // Returns the main bundle path to its default for later tests in the process.
    foundation::control::clearMainBundlePath();
}

}  // namespace
}  // namespace tessel::update
