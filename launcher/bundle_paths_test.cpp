/*
 * Checks nb_paths_from_launcher against known launcher paths through derive, which fills the three
 * output buffers with 'x' beforehand and gathers the return value and the three texts into one
 * comparable Derived record. The cases cover well-formed paths, paths with fewer than three parent
 * folders, and buffer sizes just at and just below what each folder needs.
 */
#include "launcher/bundle_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/c_interface.h"

namespace tessel::launcher {
namespace {

struct Derived {
    int result;
    std::string rootdir, bindir, appdir;
    bool operator==(const Derived&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Derived& d) {
    return out << d.result << " root=" << d.rootdir << " bin=" << d.bindir << " app=" << d.appdir;
}

// The default size of 4096 matches the limit on the contents folder, so only the contents check
// can reject a path here.
Derived derive(const std::string& launcher, std::size_t size = 4096) {
    // One byte more than the function may use, terminated, so that a buffer left alone reads
    // back as the "x..." it was.
    std::vector<char> root(size + 1, 'x'), bin(size + 1, 'x'), app(size + 1, 'x');
    root.back() = bin.back() = app.back() = '\0';
    const int result =
        nb_paths_from_launcher(launcher.c_str(), root.data(), bin.data(), app.data(), size);
    return {result, root.data(), bin.data(), app.data()};
}

TEST(BundlePaths, DerivesTheFoldersOfAnyExecutableThreeFoldersDeep) {
    EXPECT_EQ(derive("/Applications/X.app/Contents/MacOS/X"),
              (Derived{1, "/Applications/X.app", "/Applications/X.app/Contents/MacOS",
                       "/Applications/X.app/Contents/app"}));
    // The bin folder ends at the last "/", "/A/B"; the contents folder before it gets "/app",
    // giving "/A/B/app"; the root ends at the next "/", giving "/A".
    EXPECT_EQ(derive("/A/B/C/exe"), (Derived{1, "/A", "/A/B/C", "/A/B/app"}));
    // Only slashes are counted, so a relative path works as long as the root text is not empty.
    EXPECT_EQ(derive("rel/B/C/exe"), (Derived{1, "rel", "rel/B/C", "rel/B/app"}));
}

TEST(BundlePaths, RejectsALauncherThatIsNotDeepEnough) {
    const Derived rejected{0, "", "", ""};
    // "/A/B/exe" fails at the root, which would be the empty text before the leading "/". "/"
    // fails at once because its only slash is in first place.
    for (const char* launcher : {"/A/B/exe", "/A/exe", "/exe", "exe", "B/C/exe", "", "/"}) {
        EXPECT_EQ(derive(launcher), rejected) << launcher;
    }
}

TEST(BundlePaths, EveryFolderMustFitTheBuffers) {
    // BINDIR "/r/c/b" needs 7 bytes, APPDIR "/r/c/app" needs 9.
    const std::string launcher = "/r/c/b/exe";
    EXPECT_EQ(derive(launcher, 9), (Derived{1, "/r", "/r/c/b", "/r/c/app"}));
    // Size 8 passes the length checks but snprintf reports 8 bytes, which leave no room for the
    // NUL, so appdir is reset and 0 returned.
    EXPECT_EQ(derive(launcher, 8).result, 0);
    // Size 6 is rejected by the bindir length check, 6 >= 6, before anything is written.
    EXPECT_EQ(derive(launcher, 6).result, 0);
    EXPECT_EQ(derive(launcher, 0).result, 0);

    // The contents folder stays below 4096 bytes whatever the buffers.
    const std::string contents4095 = "/r/" + std::string(4092, 'c');
    // 3 + 4092 = 4095 bytes stay below the 4096 limit; one more 'c' reaches it and fails, even
    // with 8192-byte buffers.
    EXPECT_EQ(derive(contents4095 + "/b/exe", 8192).result, 1);
    EXPECT_EQ(derive(contents4095 + "c/b/exe", 8192).result, 0);
}

}  // namespace
}  // namespace tessel::launcher
