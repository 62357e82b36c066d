/*
 * Tests the argument vector and the placeholder replacement through the C interface. The fixture
 * parses one config with placeholders in the class path, the Java options, the main class and the
 * default arguments, some of them repeated or adjacent. Its build helper turns user arguments into
 * texts and frees the list. The Replaced cases run a table of text, placeholder, replacement and
 * expected result, and Expanded checks the order of the three passes with folder names that
 * themselves hold placeholders.
 */
#include "launcher/argument_vector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/testing/test_support.h"

namespace tessel::launcher {
namespace {

using test::texts;
using test::zeroed;
using Texts = std::vector<std::string>;

// The fields are in the order launcher, appdir, bindir, rootdir, as the expected texts below show.
const BundlePaths kPaths{"/Apps/X.app/Contents/MacOS/X", "/Apps/X.app/Contents/app",
                         "/Apps/X.app/Contents/MacOS", "/Apps/X.app"};

class ArgumentVector : public testing::Test {
protected:
    void SetUp() override {
        char error[128] = {};
        // The second class path entry has "$APPDIR" twice, to check that every occurrence is
        // expanded.
        ASSERT_EQ(nb_cfg_parse("[Application]\n"
                               "app.classpath=$APPDIR/a.jar\n"
                               "app.classpath=$ROOTDIR/lib/$APPDIR-$APPDIR\n"
                               "app.mainclass=com.example.$BINDIR\n"
                               "[JavaOptions]\n"
                               "java-options=-Dhome=$ROOTDIR\n"
                               "java-options=-Xmx1g\n"
                               "[ArgOptions]\n"
                               "arguments=$APPDIR\n"
                               "arguments=plain\n",
                               &config_, error, sizeof error),
                  1)
            << error;
    }
    void TearDown() override { nb_cfg_free(&config_); }

    Texts build(const Texts& userArgs) {
        std::vector<const char*> pointers;
        for (const auto& arg : userArgs) pointers.push_back(arg.c_str());
        StringList argv;
        char error[64] = {};
        // EXPECT rather than ASSERT, because gtest's ASSERT can only be used in a function
        // returning void.
        EXPECT_EQ(nb_cfg_argv(&config_, &kPaths, pointers.size(), pointers.data(), &argv, error,
                              sizeof error),
                  1)
            << error;
        Texts result = texts(argv);
        nb_list_free(&argv);
        return result;
    }

    LauncherConfig config_{};
};

TEST_F(ArgumentVector, ExpandsTheConfigurationAndUsesTheDefaultArgumentsWhenNoneAreGiven) {
    // Eight entries: launcher, class path, two Java options, app path, main class and the two
    // expanded default arguments.
    EXPECT_EQ(
        build({}),
        (Texts{"/Apps/X.app/Contents/MacOS/X",
               "-Djava.class.path=/Apps/X.app/Contents/app/a.jar:/Apps/X.app/lib/"
               "/Apps/X.app/Contents/app-/Apps/X.app/Contents/app",
               "-Dhome=/Apps/X.app", "-Xmx1g", "-Djpackage.app-path=/Apps/X.app/Contents/MacOS/X",
               "com.example./Apps/X.app/Contents/MacOS", "/Apps/X.app/Contents/app", "plain"}));
}

TEST_F(ArgumentVector, PassesUserArgumentsVerbatimInPlaceOfTheDefaults) {
    const Texts argv = build({"$APPDIR", "", "two words", "-psn_0_1"});
    // Index 6 is the first entry after the launcher, the class path, the two options, the app path
    // and the main class.
    EXPECT_EQ(Texts(argv.begin() + 6, argv.end()), (Texts{"$APPDIR", "", "two words", "-psn_0_1"}));
}

TEST_F(ArgumentVector, ASingleClassPathEntryStandsAloneAndTheLauncherPathIsNotExpanded) {
    nb_list_free(&config_.classPath);
    ASSERT_EQ(nb_list_add(&config_.classPath, "only.jar"), 1);
    // Every path holds "$APPDIR", so an expanded launcher path would no longer equal odd.launcher.
    // Passing a null error buffer with size 0 is fine here because the call succeeds.
    const BundlePaths odd{"/t/$APPDIR/X.app/Contents/MacOS/X", "/t/$APPDIR/X.app/Contents/app",
                          "/t/$APPDIR/X.app/Contents/MacOS", "/t/$APPDIR/X.app"};
    StringList argv;
    ASSERT_EQ(nb_cfg_argv(&config_, &odd, 0, nullptr, &argv, nullptr, 0), 1);
    EXPECT_EQ(std::string(argv.items[0]), odd.launcher);
    EXPECT_EQ(std::string(argv.items[1]), "-Djava.class.path=only.jar");
    // The app path is at index 4, after the launcher, the class path and the two options.
    EXPECT_EQ(std::string(argv.items[4]), std::string("-Djpackage.app-path=") + odd.launcher);
    nb_list_free(&argv);
}

struct Replacement {
    const char* text;
    const char* placeholder;
    const char* replacement;
    const char* expected;
};

class Replaced : public testing::TestWithParam<Replacement> {};

TEST_P(Replaced, ReplacesEveryOccurrenceWithoutRescanning) {
    const Replacement& c = GetParam();
    char* result = replaced(c.text, c.placeholder, c.replacement);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, c.expected);
    std::free(result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Replaced,
    testing::Values(Replacement{"$A/x:$A/y", "$A", "/app", "/app/x:/app/y"},
                    Replacement{"$A$A", "$A", "[$A]", "[$A][$A]"},  // inserted text not rescanned
                    Replacement{"$$AA", "$A", "", "$A"},            // nor the text around it
                    Replacement{"$APPDIRX", "$APPDIR", "/a", "/aX"},
                    Replacement{"no placeholder", "$A", "/a", "no placeholder"},
                    Replacement{"", "$A", "/a", ""},
                    Replacement{"text", "", "/a", "text"}));  // an empty placeholder never loops

TEST(Expanded, AppdirFirstThenBindirThenRootdirEachOnTheResultBefore) {
    // A folder name holding a later placeholder is expanded by the later pass; one holding its
    // own placeholder is not expanded again.
    const BundlePaths paths{"/l", "/app-$ROOTDIR-$APPDIR", "/bin-$APPDIR", "/root-$BINDIR"};
    // Traced: the APPDIR pass gives "/app-$ROOTDIR-$APPDIR|$BINDIR|$ROOTDIR", the BINDIR pass
    // gives "/app-$ROOTDIR-$APPDIR|/bin-$APPDIR|$ROOTDIR", and the ROOTDIR pass replaces both
    // remaining $ROOTDIR.
    char* result = expanded("$APPDIR|$BINDIR|$ROOTDIR", &paths);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "/app-/root-$BINDIR-$APPDIR|/bin-$APPDIR|/root-$BINDIR");
    std::free(result);
}

}  // namespace
}  // namespace tessel::launcher
