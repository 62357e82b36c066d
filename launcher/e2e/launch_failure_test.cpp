// The launcher's failures, end to end: each prints exactly one line "Tessel: <message>" on
// standard error, nothing on standard output, and ends with status 1; and what its start-up
// loads before it fails. No JVM starts here, so these run in every build, the sanitised ones
// included.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "launcher/e2e/bundle.h"

namespace tessel::launcher::e2e {
namespace {

constexpr const char* kConfig =
    "[Application]\n"
    "app.classpath=$APPDIR/probe.jar\n"
    "app.mainclass=com.quorvane.tessel.launcher.probe.Probe\n";

// A new folder under `base` whose path is exactly `length` bytes long.
fs::path folderOfLength(const fs::path& base, std::size_t length) {
    std::string path = base.string();
    while (path.size() < length) {
        // Each name stays well below the file system's limit, and never leaves a remainder
        // too short for a "/" and a name.
        const std::size_t remaining = length - path.size();
        std::size_t name = std::min<std::size_t>(remaining - 1, 200);
        if (remaining - 1 - name == 1) --name;
        path += "/" + std::string(name, 'd');
    }
    fs::create_directories(path);
    return path;
}

void expectFailure(const Outcome& outcome, const std::string& message) {
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Tessel: " + message + "\n");
    EXPECT_EQ(outcome.out, "");
}

TEST(LaunchFailure, MissingConfiguration) {
    TempDir dir;
    const Bundle bundle = makeBundle(dir.path(), std::nullopt);
    expectFailure(run(bundle.launcher, {}),
                  "could not open " + (bundle.appdir / "Tessel.cfg").string());
}

TEST(LaunchFailure, ConfigurationMessagesArePassedOn) {
    TempDir dir;
    const Bundle bundle = makeBundle(dir.path(), "# launch\n\n[Application]\nclasspath\n");
    expectFailure(run(bundle.launcher, {}), "line 4: expected key=value: classpath");
}

TEST(LaunchFailure, MissingRuntimeGivesTheLoadersMessage) {
    TempDir dir;
    const Bundle bundle = makeBundle(dir.path(), kConfig, Runtime::none);
    ASSERT_EQ(dlopen(bundle.jli.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
    const std::string loaderMessage = dlerror();
    EXPECT_NE(loaderMessage.find(bundle.jli.string()), std::string::npos) << loaderMessage;
    expectFailure(run(bundle.launcher, {}), loaderMessage);
}

TEST(LaunchFailure, RuntimeLibraryWithoutJliLaunch) {
    TempDir dir;
    const Bundle bundle = makeBundle(dir.path(), kConfig, Runtime::withoutJliLaunch);
    expectFailure(run(bundle.launcher, {}), "libjli has no JLI_Launch");
}

TEST(LaunchFailure, CloudKitOrStoreKitWithoutItsText) {
    for (const auto& [name, empty] :
         {std::pair{"libplatform_cloudkit_error_domain.so", emptyCloudKit()},
          std::pair{"libplatform_storekit.so", emptyStoreKit()}}) {
        TempDir dir;
        const Bundle bundle = makeBundle(dir.path(), kConfig, Runtime::none, {{name, empty}});
        SCOPED_TRACE(name);
        expectFailure(run(bundle.launcher, {}), "CloudKit or StoreKit did not load");
    }
}

TEST(LaunchStartUp, LoadsNoXmlReaderIcuOrDatabase) {
    // The frameworks' error-domain texts are all that start-up reads of them: it must not load
    // what the rest of a stand-in needs before the runtime is even found.
    TempDir dir;
    const Bundle bundle = makeBundle(dir.path(), kConfig, Runtime::none);
    const Outcome outcome = run(bundle.launcher, {}, {{"LD_DEBUG", "libs"}});
    EXPECT_EQ(outcome.status, 1);  // the bundle has no runtime
    ASSERT_NE(outcome.err.find("calling init:"), std::string::npos) << outcome.err;
    for (const char* library : {"libxml2", "libicu", "libsqlite3"})
        EXPECT_EQ(outcome.err.find(library), std::string::npos) << library << "\n" << outcome.err;
}

TEST(LaunchFailure, LauncherNotInsideABundle) {
    // Two folders deep after resolving: /tmp/<folder>/Tessel. The frameworks it loads only from
    // a bundle come from one made elsewhere, through the loader's search path.
    TempDir dir("/tmp");
    if (std::distance(dir.path().begin(), dir.path().end()) != 3) {
        GTEST_SKIP() << "/tmp is not a top-level folder here: " << dir.path();
    }
    const fs::path launcher = dir.path() / "Tessel";
    fs::copy_file(builtLauncher(), launcher);
    TempDir elsewhere;
    const Bundle bundle = makeBundle(elsewhere.path(), kConfig, Runtime::none);
    expectFailure(
        run(launcher, {}, {{"LD_LIBRARY_PATH", (bundle.root / "Contents/Frameworks").string()}}),
        "the launcher is not inside an app bundle: " + launcher.string());
}

TEST(LaunchFailure, LauncherPathLongerThanItsBuffer) {
    // The launcher's path and its NUL must fit 1024 bytes.
    const std::size_t tail = std::string("/X.app/Contents/MacOS/Tessel").size();
    for (const auto& [length, message] :
         {std::pair{std::size_t{1024}, "the launcher path is too long"},
          std::pair{std::size_t{1023}, "libjli has no JLI_Launch"}}) {
        TempDir dir;
        const Bundle bundle = makeBundle(folderOfLength(dir.path(), length - tail), kConfig,
                                         Runtime::withoutJliLaunch);
        ASSERT_EQ(bundle.launcher.string().size(), length);
        SCOPED_TRACE(length);
        expectFailure(run(bundle.launcher, {}), message);
    }
}

}  // namespace
}  // namespace tessel::launcher::e2e
