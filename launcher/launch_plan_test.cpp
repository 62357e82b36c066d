/*
 * Tests nb_prepare and nb_launch_free against a bundle X.app built in a fresh temporary folder,
 * whose Contents/app holds X.cfg with a class path, a main class and one default argument. Each
 * test passes a launcher path inside that bundle to the prepare helper. It then checks the plan's
 * argument vector, library path and runtime library path, or, on failure, the message and an
 * all-zero plan.
 */
#include "launcher/launch_plan.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/testing/test_support.h"

namespace tessel::launcher {
namespace {

namespace fs = std::filesystem;
using test::texts;
using test::zeroed;
using Texts = std::vector<std::string>;

constexpr const char* kConfig =
    "[Application]\n"
    "app.classpath=$APPDIR/app.jar\n"
    "app.mainclass=com.example.Main\n"
    "[ArgOptions]\n"
    "arguments=--default\n";

struct Prepared {
    int result;
    std::string error;
    LaunchPlan plan;
};

Prepared prepare(const std::string& launcher, const Texts& args, const char* current) {
    std::vector<const char*> pointers;
    for (const auto& arg : args) pointers.push_back(arg.c_str());
    Prepared prepared{};
    // Filling the plan with a nonzero byte lets the failure test tell that nb_prepare itself
    // cleared every field.
    std::memset(&prepared.plan, 0x5a, sizeof prepared.plan);  // zeroed by nb_prepare
    char error[8192] = {};
    prepared.result = nb_prepare(launcher.c_str(), pointers.size(), pointers.data(), current,
                                 &prepared.plan, error, sizeof error);
    prepared.error = error;
    return prepared;
}

class LaunchPlanTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessel-plan-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        root_ = (dir_ / "X.app").string();
        appdir_ = root_ + "/Contents/app";
        launcher_ = root_ + "/Contents/MacOS/X";
        fs::create_directories(appdir_);
        std::ofstream(appdir_ + "/X.cfg") << kConfig;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The argument vector expected for this bundle: the launcher, the class path with $APPDIR
    // replaced by Contents/app, the app path, the main class, then `tail`.
    Texts vector(const Texts& tail) const {
        Texts argv{launcher_, "-Djava.class.path=" + appdir_ + "/app.jar",
                   "-Djpackage.app-path=" + launcher_, "com.example.Main"};
        argv.insert(argv.end(), tail.begin(), tail.end());
        return argv;
    }

    fs::path dir_;
    std::string root_, appdir_, launcher_;
};

TEST_F(LaunchPlanTest, BuildsTheVectorTheLibraryPathAndTheRuntimePath) {
    // The Finder's -psn_ argument is dropped while a bare -psn is passed on as a user argument,
    // and the current path /usr/lib ends up after appdir.
    Prepared p = prepare(launcher_, {"-psn_0_42", "user", "-psn"}, "/usr/lib");
    ASSERT_EQ(p.result, 1) << p.error;
    EXPECT_EQ(texts(p.plan.argv), vector({"user", "-psn"}));
    EXPECT_STREQ(p.plan.libraryPath, (appdir_ + ":/usr/lib").c_str());
    EXPECT_EQ(std::string(p.plan.jliPath),
              root_ + "/Contents/runtime/Contents/Home/lib/libjli.dylib");

    nb_launch_free(&p.plan);
    EXPECT_TRUE(zeroed(p.plan.argv));
    EXPECT_EQ(p.plan.libraryPath, nullptr);
}

TEST_F(LaunchPlanTest, AFinderArgumentAloneLeavesTheDefaults) {
    Prepared p = prepare(launcher_, {"-psn_0_42"}, nullptr);
    ASSERT_EQ(p.result, 1) << p.error;
    // With no user argument left after the Finder one is dropped, the cfg's default argument takes
    // its place, and an unset variable yields appdir alone.
    EXPECT_EQ(texts(p.plan.argv), vector({"--default"}));
    EXPECT_STREQ(p.plan.libraryPath, appdir_.c_str());
    nb_launch_free(&p.plan);
}

TEST_F(LaunchPlanTest, ALibraryPathListingAppdirIsLeftAlone) {
    Prepared p = prepare(launcher_, {}, ("/opt:" + appdir_).c_str());
    ASSERT_EQ(p.result, 1) << p.error;
    // A null library path means DYLD_LIBRARY_PATH is to stay as it is.
    EXPECT_EQ(p.plan.libraryPath, nullptr);
    nb_launch_free(&p.plan);
}

TEST_F(LaunchPlanTest, FailuresReportTheirMessageAndLeaveThePlanZeroed) {
    fs::create_directories(root_ + "/Contents/MacOS");
    std::ofstream(appdir_ + "/Broken.cfg") << "[Application]\nbroken\n";
    // Around the 4095-byte limits: the cfg file path is APPDIR "/" name ".cfg", the runtime
    // library path ROOTDIR and 48 bytes.
    const std::string longName(4096 - std::string("/r/c/app/.cfg").size(), 'n');
    // Worked numbers: longName has 4083 bytes, so /r/c/app/ (9 bytes), the name and .cfg (4 bytes)
    // make 4096, one over the limit, while a name one byte shorter fits and fails only at opening.
    // longRoot has 4048 bytes, and with 48 more that is 4096; the relative root, one byte shorter,
    // gives 4095. The libjli check runs before the cfg file is opened, since that cfg does not
    // exist.
    const std::string longRoot = "/" + std::string(4096 - 48 - 1, 'r');

    const struct {
        std::string launcher;
        std::string message;
    } cases[] = {
        {"/A/B/exe", "the launcher is not inside an app bundle: /A/B/exe"},
        {root_ + "/Contents/MacOS/Missing", "could not open " + appdir_ + "/Missing.cfg"},
        {root_ + "/Contents/MacOS/Broken", "line 2: expected key=value: broken"},
        {"/r/c/b/" + longName, "the path of the cfg file is too long"},
        {"/r/c/b/" + longName.substr(1), "could not open /r/c/app/" + longName.substr(1) + ".cfg"},
        {longRoot + "/c/b/x", "the path of libjli is too long"},
        {longRoot.substr(1) + "/c/b/x", "could not open " + longRoot.substr(1) + "/c/app/x.cfg"},
    };
    for (const auto& c : cases) {
        Prepared p = prepare(c.launcher, {"arg"}, "/usr/lib");
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(p.error, c.message);
        EXPECT_TRUE(zeroed(p.plan)) << c.message;
    }
}

}  // namespace
}  // namespace tessel::launcher
