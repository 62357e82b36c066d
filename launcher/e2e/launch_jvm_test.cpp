// The launcher end to end with a real JVM: bundles around the probe program, started through
// Tessel, and what the probe saw.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "launcher/e2e/bundle.h"

namespace tessel::launcher::e2e {
namespace {

// The main class named in the configuration; the double's record must show it as the JVM argument
// just before the user's own.
constexpr const char* kProbe = "com.quorvane.tessel.launcher.probe.Probe";

// Two class-path lines reach the same app folder by different routes ($APPDIR and
// $ROOTDIR/Contents/app), an option value keeps its later '=' signs, the default arguments hold a
// space and a $BINDIR to expand, and `end` becomes -Dprobe.end, which chooses how the probe ends:
// "return" gives 0, "exit3" gives 3, "throw" gives 1.
std::string config(const std::string& end = "return") {
    return std::string(
               "# The probe's launch configuration\n"
               "[Application]\n"
               "app.classpath=$APPDIR/probe.jar\n"
               "app.classpath=$ROOTDIR/Contents/app/classes\n"
               "app.mainclass=") +
           kProbe +
           "\n"
           "\n"
           "[JavaOptions]\n"
           "java-options=-Dprobe.option=key=value=more\n"
           "java-options=-Dprobe.end=" +
           end +
           "\n"
           "[ArgOptions]\n"
           "arguments=default one\n"
           "arguments=$BINDIR\n";
}

// A bundle around the probe: its jar, and a class-path folder with a resource of its own.
Bundle probeBundle(const fs::path& parent, const std::string& end = "return",
                   Runtime runtime = Runtime::jdk) {
    const Bundle bundle = makeBundle(parent, config(end), runtime);
    fs::copy_file(probeJar(), bundle.appdir / "probe.jar");
    fs::create_directories(bundle.appdir / "classes/probe");
    // The probe reads this file through the class path and prints it as folder.resource, so the
    // folder entry must really be on the class path.
    std::ofstream(bundle.appdir / "classes/probe/folder.txt") << "from the folder";
    return bundle;
}

// What the probe prints, given the library path it sees and its arguments.
std::string probeSaw(const Bundle& bundle, const std::string& libraryPath,
                     const std::vector<std::string>& args) {
    // Lines in the probe's print order: the class path in the configuration's order joined with
    // ':', the option value after its first '=' only, and app.path as the launcher's own path.
    std::string out = "class.path=" + (bundle.appdir / "probe.jar").string() + ":" +
                      (bundle.appdir / "classes").string() +
                      "\n"
                      "folder.resource=from the folder\n"
                      "option=key=value=more\n"
                      "app.path=" +
                      bundle.launcher.string() + "\nDYLD_LIBRARY_PATH=" + libraryPath + "\n";
    // One line for each argument, so an empty argument still shows as "arg=".
    for (const auto& arg : args) out += "arg=" + arg + "\n";
    return out;
}

// Gives each test a fresh folder, removed with its bundle when the test ends.
class LaunchJvm : public testing::Test {
protected:
    TempDir dir_;
};

TEST_F(LaunchJvm, TheProgramSeesItsClassPathOptionsAppPathAndDefaultArguments) {
    const Bundle bundle = probeBundle(dir_.path());
    // Removing DYLD_LIBRARY_PATH makes the expected library path the app folder alone, and with no
    // arguments given both defaults arrive, $BINDIR expanded.
    const Outcome outcome = run(bundle.launcher, {}, {{"DYLD_LIBRARY_PATH", std::nullopt}});
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out,
              probeSaw(bundle, bundle.appdir.string(), {"default one", bundle.bindir.string()}));
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(LaunchJvm, UserArgumentsArriveVerbatimWithoutFinderArgumentsOrDefaults) {
    const Bundle bundle = probeBundle(dir_.path());
    // Only arguments that start with "-psn_" are dropped: "-psn" stays, "$APPDIR" is not expanded
    // and the empty argument survives. In the second case nothing remains after dropping, so the
    // defaults are used.
    const struct {
        std::vector<std::string> given;
        std::vector<std::string> seen;
    } cases[] = {
        {{"-psn_0_12345", "$APPDIR", "two words", "", "-psn", "-psn_0_1", "--flag=a=b"},
         {"$APPDIR", "two words", "", "-psn", "--flag=a=b"}},
        {{"-psn_0_12345"}, {"default one", bundle.bindir.string()}},
    };
    for (const auto& c : cases) {
        const Outcome outcome =
            run(bundle.launcher, c.given, {{"DYLD_LIBRARY_PATH", std::nullopt}});
        EXPECT_EQ(outcome.out, probeSaw(bundle, bundle.appdir.string(), c.seen));
        EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
}

TEST_F(LaunchJvm, DyldLibraryPathGetsAppdirInFrontUnlessItListsItAlready) {
    const Bundle bundle = probeBundle(dir_.path());
    const std::string app = bundle.appdir.string();
    // Unset or empty gives the app folder alone; otherwise it goes in front with ':', unless it is
    // already an exact entry. "app/" differs from "app", so it still gets the folder in front.
    const struct {
        std::optional<std::string> before;
        std::string seen;
    } cases[] = {
        {std::nullopt, app},
        {"", app},
        {"/opt/lib", app + ":/opt/lib"},
        {"/opt/lib:" + app, "/opt/lib:" + app},
        {app + "/", app + ":" + app + "/"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = run(bundle.launcher, {"x"}, {{"DYLD_LIBRARY_PATH", c.before}});
        EXPECT_EQ(outcome.out, probeSaw(bundle, c.seen, {"x"})) << c.before.value_or("<unset>");
        EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
}

TEST_F(LaunchJvm, TheExitStatusIsTheProgramsOwn) {
    const struct {
        const char* end;
        int status;
        const char* err;
    } cases[] = {
        {"return", 0, ""},
        {"exit3", 3, ""},
        {"throw", 1, "java.lang.IllegalStateException: the probe fails on purpose"},
    };
    for (const auto& c : cases) {
        // `end` is part of the configuration, so each case needs a bundle and folder of its own.
        TempDir dir;
        const Bundle bundle = probeBundle(dir.path(), c.end);
        const Outcome outcome = run(bundle.launcher, {"x"});
        EXPECT_EQ(outcome.status, c.status) << c.end;
        EXPECT_NE(outcome.err.find(c.err), std::string::npos) << c.end << ": " << outcome.err;
        // A prefix check: output that starts with the class path shows the probe ran before it
        // ended.
        EXPECT_EQ(outcome.out.rfind("class.path=", 0), 0u) << c.end;  // the program ran
    }
}

// What the launcher-library double records for one call.
std::string jliCall(int call, bool mainThread, const std::vector<std::string>& argv) {
    std::ostringstream out;
    out << "call " << call << (mainThread ? " on the main thread" : " on another thread")
        << "\nargc " << argv.size() << "\nargv";
    for (std::size_t i = 0; i < argv.size(); ++i) out << "\n  [" << i << "] " << argv[i];
    out << "\n  [" << argv.size() << "] null"
        << "\njargc 0\njargv null\nappclassc 0\nappclassv null\nfullversion \"\"\n"
           "dotversion \"\"\npname \"java\"\nlname \"java\"\njavaargs 0\ncpwildcard 0\njavaw 0\n"
           "ergo 0\n";
    return out.str();
}

// The double answers the first JLI_Launch on the main thread by entering main again on another
// thread with arguments of its own; both calls must carry the same argv, "-psn_0_1" dropped and
// "/opt/lib" kept behind the app folder.
TEST_F(LaunchJvm, TheSecondEntryStartsTheJvmWithTheStoredArguments) {
    const Bundle bundle = probeBundle(dir_.path(), "return", Runtime::testDouble);
    const Outcome outcome =
        run(bundle.launcher, {"-psn_0_1", "user argument"}, {{"DYLD_LIBRARY_PATH", "/opt/lib"}});
    EXPECT_EQ(outcome.err, "");
    // The second entry's own arguments (which the double makes up) play no part.
    EXPECT_EQ(outcome.out,
              probeSaw(bundle, bundle.appdir.string() + ":/opt/lib", {"user argument"}));
    EXPECT_EQ(outcome.status, 0);

    // The class path as one -D option, the configuration's options in order, the app path, then
    // the main class and the user's argument; no defaults, since a user argument remains.
    const std::vector<std::string> argv{
        bundle.launcher.string(),
        "-Djava.class.path=" + (bundle.appdir / "probe.jar").string() + ":" +
            (bundle.appdir / "classes").string(),
        "-Dprobe.option=key=value=more",
        "-Dprobe.end=return",
        "-Djpackage.app-path=" + bundle.launcher.string(),
        kProbe,
        "user argument"};
    // The double writes its record beside itself, in the runtime's lib folder.
    std::ifstream record(bundle.jli.parent_path() / "jli_calls.txt");
    const std::string calls{std::istreambuf_iterator<char>(record), {}};
    EXPECT_EQ(calls, jliCall(1, true, argv) + jliCall(2, false, argv));
}

}  // namespace
}  // namespace tessel::launcher::e2e
