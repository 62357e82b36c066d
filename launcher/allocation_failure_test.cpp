// Fails each allocation of the parser, the vector builder and the launch plan in turn: every
// failure must give "out of memory", result 0 and a zeroed record, and leak nothing (the asan
// preset checks the leaks).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "launcher/c_interface.h"
#include "launcher/testing/failing_memory.h"
#include "launcher/testing/test_support.h"

namespace tessel::launcher {
namespace {

using test::allocationsMade;
using test::failAllocation;
using test::texts;
using test::zeroed;

constexpr const char* kConfig =
    "# every kind of entry, several of each\n"
    "[Application]\n"
    "app.classpath=$APPDIR/a.jar\n"
    "app.classpath=$ROOTDIR/b.jar\n"
    "app.classpath=$BINDIR/c.jar\n"
    "app.mainclass=com.example.Main\n"
    "[JavaOptions]\n"
    "java-options=-Dapp=$APPDIR\n"
    "java-options=-Xmx1g\n"
    "[ArgOptions]\n"
    "arguments=$ROOTDIR\n"
    "arguments=second\n";

const BundlePaths kPaths{"/X.app/Contents/MacOS/X", "/X.app/Contents/app", "/X.app/Contents/MacOS",
                         "/X.app"};

// Runs `attempt` with the k-th allocation failing, for k = 1, 2, ... until an attempt makes
// fewer than k allocations; `failed` checks each failing attempt and `succeeded` the last one.
// Returns the number of allocations the successful attempt made.
std::size_t sweep(const std::function<void()>& attempt,
                  const std::function<void(std::size_t)>& failed,
                  const std::function<void()>& succeeded) {
    for (std::size_t k = 1;; ++k) {
        failAllocation(k);
        attempt();
        const std::size_t made = allocationsMade();
        failAllocation(0);
        if (made < k) {
            succeeded();
            return made;
        }
        failed(k);
        if (testing::Test::HasFailure()) return made;
    }
}

TEST(AllocationFailure, ParserReportsOutOfMemoryWithAZeroedConfig) {
    LauncherConfig config;
    int result = 0;
    char error[64];
    const std::size_t made = sweep(
        [&] {
            std::memset(error, 0, sizeof error);
            result = nb_cfg_parse(kConfig, &config, error, sizeof error);
        },
        [&](std::size_t k) {
            EXPECT_EQ(result, 0) << k;
            EXPECT_STREQ(error, "out of memory") << k;
            EXPECT_TRUE(zeroed(config)) << k;
        },
        [&] {
            ASSERT_EQ(result, 1) << error;
            EXPECT_EQ(texts(config.classPath).size(), 3u);
            nb_cfg_free(&config);
        });
    EXPECT_GE(made, 10u);  // the copy, the three lists, their texts and the main class
}

TEST(AllocationFailure, VectorBuilderReportsOutOfMemoryWithAnEmptyVector) {
    LauncherConfig config;
    char error[64] = {};
    ASSERT_EQ(nb_cfg_parse(kConfig, &config, error, sizeof error), 1) << error;
    const char* userArgs[] = {"user", "args"};
    for (std::size_t userArgCount : {0, 2}) {
        StringList argv;
        int result = 0;
        sweep(
            [&] {
                std::memset(error, 0, sizeof error);
                result = nb_cfg_argv(&config, &kPaths, userArgCount, userArgs, &argv, error,
                                     sizeof error);
            },
            [&](std::size_t k) {
                EXPECT_EQ(result, 0) << k;
                EXPECT_STREQ(error, "out of memory") << k;
                EXPECT_TRUE(zeroed(argv)) << k;
            },
            [&] {
                ASSERT_EQ(result, 1) << error;
                EXPECT_EQ(argv.count, 8u);  // two user or two default arguments
                nb_list_free(&argv);
            });
    }
    nb_cfg_free(&config);
}

TEST(AllocationFailure, LaunchPlanFailsWholeOrLeavesOnlyTheLibraryPathUnchanged) {
    char pattern[] = "/tmp/tessel-sweep-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const std::string launcher = (dir / "X.app/Contents/MacOS/X").string();
    std::filesystem::create_directories(dir / "X.app/Contents/app");
    {
        // Longer than the first read buffer, so that growing it fails too.
        std::ofstream cfg(dir / "X.app/Contents/app/X.cfg");
        for (int i = 0; i < 2000; ++i) cfg << "# padding line " << i << " of a long comment\n";
        cfg << kConfig;
    }
    const char* userArgs[] = {"-psn_0_1", "user"};
    LaunchPlan plan;
    int result = 0;
    char error[128];
    bool sawUnchangedLibraryPath = false;
    sweep(
        [&] {
            std::memset(error, 0, sizeof error);
            result =
                nb_prepare(launcher.c_str(), 2, userArgs, "/usr/lib", &plan, error, sizeof error);
        },
        [&](std::size_t k) {
            if (result == 1) {
                // Only the library path may fail quietly: the variable then stays as it is.
                EXPECT_EQ(plan.libraryPath, nullptr) << k;
                EXPECT_EQ(plan.argv.count, 7u) << k;
                sawUnchangedLibraryPath = true;
                nb_launch_free(&plan);
                return;
            }
            EXPECT_STREQ(error, "out of memory") << k;
            EXPECT_TRUE(zeroed(plan)) << k;
        },
        [&] {
            ASSERT_EQ(result, 1) << error;
            EXPECT_NE(plan.libraryPath, nullptr);
            nb_launch_free(&plan);
        });
    EXPECT_TRUE(sawUnchangedLibraryPath);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessel::launcher
