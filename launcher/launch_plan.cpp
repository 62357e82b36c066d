/*
 * Turns the launcher's path, its arguments and the current library path into a LaunchPlan. It
 * derives the bundle folders from the launcher path, reads and parses the cfg file named after the
 * launcher in the app folder, drops Finder serial-number arguments, builds the JVM argument vector
 * and computes the new library path. nbPrepare zeroes the plan first and, on any failure, frees
 * what was built and zeroes it again, so a caller holds either a full plan or an empty one with a
 * message in its error buffer.
 */
#include "launcher/launch_plan.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/argument_vector.h"
#include "launcher/bundle_paths.h"
#include "launcher/config.h"
#include "launcher/error_text.h"
#include "launcher/library_path.h"
#include "launcher/memory.h"
#include "launcher/string_list.h"

namespace tessel::launcher {

namespace {

constexpr std::size_t kPathBuffer = 4096;

// Whether a formatter's result is a whole, non-empty text within a buffer of `size` bytes.
bool formattedWhole(int written, std::size_t size) {
    // snprintf returns a negative value on error, or the length it would have written: 4096 in a
    // 4096-byte buffer means the terminator was cut off, so only 1 to size-1 counts.
    return written >= 1 && static_cast<std::size_t>(written) < size;
}

int prepare(const char* launcher, std::size_t userArgCount, const char* const* userArgs,
            const char* currentLibraryPath, LaunchPlan* plan, char* error, std::size_t errorSize) {
    char rootdir[kPathBuffer];
    char bindir[kPathBuffer];
    char appdir[kPathBuffer];
    if (nbPathsFromLauncher(launcher, rootdir, bindir, appdir, kPathBuffer) != 1) {
        formatError(error, errorSize, "the launcher is not inside an app bundle: %s", launcher);
        return 0;
    }
    // The launcher's file name after its last '/', so ".../MacOS/Tessel" looks for Tessel.cfg.
    const char* name = std::strrchr(launcher, '/') + 1;

    char cfgPath[kPathBuffer];
    if (!formattedWhole(std::snprintf(cfgPath, sizeof cfgPath, "%s/%s.cfg", appdir, name),
                        sizeof cfgPath)) {
        formatError(error, errorSize, "the path of the cfg file is too long");
        return 0;
    }
    if (!formattedWhole(
            std::snprintf(plan->jliPath, sizeof plan->jliPath,
                          "%s/Contents/runtime/Contents/Home/lib/libjli.dylib", rootdir),
            sizeof plan->jliPath)) {
        formatError(error, errorSize, "the path of libjli is too long");
        return 0;
    }

    char* text = nbReadFile(cfgPath, error, errorSize);
    if (text == nullptr) return 0;
    LauncherConfig config;
    const int parsed = nbCfgParse(text, &config, error, errorSize);
    std::free(text);
    if (parsed != 1) return 0;

    // A Finder-style process serial number argument is not the user's.
    const std::size_t slots = userArgCount > 0 ? userArgCount : 1;
    auto* kept = slots > SIZE_MAX / sizeof(char*)
                     ? nullptr
                     : static_cast<const char**>(allocate(slots * sizeof(char*)));
    if (kept == nullptr) {
        nbCfgFree(&config);
        formatError(error, errorSize, "out of memory");
        return 0;
    }
    std::size_t keptCount = 0;
    for (std::size_t i = 0; i < userArgCount; ++i) {
        // Only the prefix is compared: "-psn_0_1" is dropped while "-psn" is kept.
        if (std::strncmp(userArgs[i], "-psn_", 5) != 0) kept[keptCount++] = userArgs[i];
    }

    const BundlePaths paths{launcher, appdir, bindir, rootdir};
    const int built = nbCfgArgv(&config, &paths, keptCount, kept, &plan->argv, error, errorSize);
    std::free(kept);
    nbCfgFree(&config);
    if (built != 1) return 0;

    // A failed allocation here leaves the variable as it is, which only costs the search order.
    plan->libraryPath = nbLibraryPath(appdir, currentLibraryPath);
    return 1;
}

}  // namespace

int nbPrepare(const char* launcher, std::size_t userArgCount, const char* const* userArgs,
              const char* currentLibraryPath, LaunchPlan* plan, char* error,
              std::size_t errorSize) {
    // Zeroing first lets nbLaunchFree on a failed plan free only what prepare managed to set.
    std::memset(plan, 0, sizeof *plan);
    const int prepared =
        prepare(launcher, userArgCount, userArgs, currentLibraryPath, plan, error, errorSize);
    if (prepared != 1) {
        nbLaunchFree(plan);
        std::memset(plan, 0, sizeof *plan);
    }
    return prepared;
}

void nbLaunchFree(LaunchPlan* plan) {
    nbListFree(&plan->argv);
    std::free(plan->libraryPath);
    plan->libraryPath = nullptr;
}

}  // namespace tessel::launcher
