/*
 * Wraps each internal launcher function behind its C-interface name in a function-try-block, so
 * that no exception crosses the boundary. Each handler returns the failure result the header
 * documents, 0 or null. Where the function takes an error buffer, the handler also writes "out of
 * memory", and it first frees the record it was filling so the caller sees the same state as on an
 * ordinary failure. The free functions forward directly.
 */
#include "launcher/c_interface.h"

#include <cstring>

#include "launcher/argument_vector.h"
#include "launcher/bundle_paths.h"
#include "launcher/config.h"
#include "launcher/error_text.h"
#include "launcher/launch_plan.h"
#include "launcher/library_path.h"
#include "launcher/string_list.h"

using namespace tessel::launcher;

// No exception may cross the C boundary. The launcher's functions allocate with malloc and throw
// nothing themselves; a failure that did surface is reported as the allocation failure it would
// be, with the records left freed and zeroed as on any failure.

int nb_list_add(StringList* list, const char* text) try {
    return nbListAdd(list, text);
} catch (...) {
    return 0;
}

void nb_list_free(StringList* list) {
    nbListFree(list);
}

char* nb_read_file(const char* path, char* error, size_t errorSize) try {
    return nbReadFile(path, error, errorSize);
} catch (...) {
    formatError(error, errorSize, "out of memory");
    return nullptr;
}

int nb_cfg_parse(const char* text, LauncherConfig* config, char* error, size_t errorSize) try {
    return nbCfgParse(text, config, error, errorSize);
} catch (...) {
    // Frees whatever entries were already added and zeroes the record, as the parse failure
    // contract promises.
    nbCfgFree(config);
    formatError(error, errorSize, "out of memory");
    return 0;
}

void nb_cfg_free(LauncherConfig* config) {
    nbCfgFree(config);
}

int nb_paths_from_launcher(const char* launcher, char* rootdir, char* bindir, char* appdir,
                           size_t size) try {
    return nbPathsFromLauncher(launcher, rootdir, bindir, appdir, size);
} catch (...) {
    return 0;
}

int nb_cfg_argv(const LauncherConfig* config, const BundlePaths* paths, size_t userArgCount,
                const char* const* userArgs, StringList* argv, char* error, size_t errorSize) try {
    return nbCfgArgv(config, paths, userArgCount, userArgs, argv, error, errorSize);
} catch (...) {
    // Leaves argv empty, as the header promises on failure.
    nbListFree(argv);
    formatError(error, errorSize, "out of memory");
    return 0;
}

char* nb_library_path(const char* appdir, const char* current) try {
    return nbLibraryPath(appdir, current);
} catch (...) {
    return nullptr;
}

int nb_prepare(const char* launcher, size_t userArgCount, const char* const* userArgs,
               const char* currentLibraryPath, LaunchPlan* plan, char* error,
               size_t errorSize) try {
    return nbPrepare(launcher, userArgCount, userArgs, currentLibraryPath, plan, error, errorSize);
} catch (...) {
    // nbLaunchFree releases the argument vector and library path, and the memset then also clears
    // jliPath, so the whole plan reads as zeroed.
    nbLaunchFree(plan);
    std::memset(plan, 0, sizeof *plan);
    formatError(error, errorSize, "out of memory");
    return 0;
}

void nb_launch_free(LaunchPlan* plan) {
    nbLaunchFree(plan);
}
