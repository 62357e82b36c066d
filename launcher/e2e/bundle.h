#pragma once
// App bundles around the built launcher, made in temporary folders, and a way to run a program
// and collect what it printed and how it ended. Shared by the end-to-end tests and the launch
// benchmark.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessel::launcher::e2e {

namespace fs = std::filesystem;

// A fresh folder under `parent`, removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const fs::path& parent = fs::temp_directory_path());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's resolved path.
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// What sits at the bundle's Contents/runtime/Contents/Home/lib/libjli.dylib.
enum class Runtime {
    jdk,               // the machine's JDK, linked as the build links it
    none,              // no runtime folder at all
    testDouble,        // the launcher-library double that enters main a second time
    withoutJliLaunch,  // a library that exports no JLI_Launch
};

struct Bundle {
    fs::path root;      // X.app
    fs::path launcher;  // X.app/Contents/MacOS/Tessel
    fs::path bindir;    // X.app/Contents/MacOS
    fs::path appdir;    // X.app/Contents/app
    fs::path jli;       // the runtime's launcher library
};

// Makes <parent>/X.app around a copy of the built launcher, with `cfg` as its launch
// configuration (none: no file). Contents/Frameworks holds the launcher's stand-ins; an entry of
// `frameworks` replaces the library of that file name.
Bundle makeBundle(const fs::path& parent, const std::optional<std::string>& cfg,
                  Runtime runtime = Runtime::jdk,
                  const std::map<std::string, fs::path>& frameworks = {});

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs `program` with `args` in this process's environment changed by `env` (a none value
// removes the variable) and waits for it to end.
Outcome run(const fs::path& program, const std::vector<std::string>& args,
            const std::map<std::string, std::optional<std::string>>& env = {});

// Build products the tests use.
fs::path builtLauncher();
fs::path probeJar();
fs::path emptyCloudKit();
fs::path emptyStoreKit();
fs::path javaExecutable();

}  // namespace tessel::launcher::e2e
