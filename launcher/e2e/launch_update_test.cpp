// The update library end to end: a bundle launched through Tessel whose Java program starts the
// updater from the bundle's Info.plist and asks for a check, which reaches the framework that
// the library found in the bundle's Contents/Frameworks through its run path.
#include <gtest/gtest.h>

#include "launcher/e2e/bundle.h"

namespace tessel::launcher::e2e {
namespace {

std::string config() {
    return "[Application]\n"
           "app.classpath=$APPDIR/update-probe.jar\n"
           "app.classpath=$APPDIR/tessel_jvm.jar\n"
           "app.classpath=$APPDIR/tessel-testkit.jar\n"
           "app.mainclass=com.quorvane.tessel.launcher.probe.UpdateProbe\n"
           "\n"
           "[JavaOptions]\n"
           "java-options=-Dprobe.update=$APPDIR/lib/" +
           fs::path(TESSEL_BUNDLED_UPDATE).filename().string() +
           "\n"
           "java-options=-Dprobe.testkit=" TESSEL_TESTKIT "\n";
}

Bundle updateBundle(const fs::path& parent, bool withInfoPlist) {
    const Bundle bundle = makeBundle(parent, config());
    fs::copy_file(TESSEL_UPDATE_PROBE_JAR, bundle.appdir / "update-probe.jar");
    fs::copy_file(TESSEL_JVM_JAR, bundle.appdir / "tessel_jvm.jar");
    fs::copy_file(TESSEL_TESTKIT_JAR, bundle.appdir / "tessel-testkit.jar");
    fs::create_directories(bundle.appdir / "lib");
    fs::copy_file(TESSEL_BUNDLED_UPDATE,
                  bundle.appdir / "lib" / fs::path(TESSEL_BUNDLED_UPDATE).filename());
    for (const char* framework : {TESSEL_UPDATER, TESSEL_APPKIT, TESSEL_FOUNDATION}) {
        fs::copy_file(framework,
                      bundle.root / "Contents/Frameworks" / fs::path(framework).filename());
    }
    if (withInfoPlist) {
        fs::copy_file(TESSEL_DEMO_INFO_PLIST, bundle.root / "Contents/Info.plist");
    }
    return bundle;
}

TEST(LaunchUpdate, TheBundlesInfoPlistStartsTheUpdaterAndACheckReachesTheFramework) {
    const struct {
        bool withInfoPlist;
        const char* out;
    } cases[] = {
        {true, "start=true\ncontrollers=1\nchecks=1\n"},
        {false, "start=false\ncontrollers=0\nchecks=0\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const Bundle bundle = updateBundle(dir.path(), c.withInfoPlist);
        const Outcome outcome = run(bundle.launcher, {}, {{"LD_LIBRARY_PATH", std::nullopt}});
        EXPECT_EQ(outcome.out, c.out) << outcome.err;
        EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
}

}  // namespace
}  // namespace tessel::launcher::e2e
