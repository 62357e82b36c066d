#pragma once
// The launcher's C interface: the launch configuration file, the bundle's folders, the JVM's
// argument vector, the loader's library search path and the launch plan.
//
// Every text and list below is heap memory owned by the record that holds it and released with
// free(). Error messages are formatted into the caller's buffer as vsnprintf does (cut to the
// buffer, always terminated); nothing is written when the buffer is null or its size is 0.
// None of these functions throws; a record must not be used by two threads at once.

#include <stddef.h>

#include "base/export.h"

// A growable list of owned NUL-terminated texts.
struct StringList {
    char** items;
    size_t count;
    size_t capacity;
};

// What the launch configuration file says.
struct LauncherConfig {
    StringList classPath;    // "app.classpath" values, in file order
    char* mainClass;         // "app.mainclass", null until set
    StringList javaOptions;  // "java-options" values, in file order
    StringList arguments;    // "arguments" values, the default program arguments
};

// The bundle's folders, each a NUL-terminated text of at most 4095 bytes owned by the caller.
struct BundlePaths {
    const char* launcher;  // resolved path of the running executable (.../X.app/Contents/MacOS/X)
    const char* appdir;    // .../X.app/Contents/app
    const char* bindir;    // .../X.app/Contents/MacOS
    const char* rootdir;   // .../X.app
};

// Everything the hand-over to the Java runtime needs.
struct LaunchPlan {
    StringList argv;     // the JVM's argument vector
    char* libraryPath;   // the new DYLD_LIBRARY_PATH, or null to leave the variable unchanged
    char jliPath[4096];  // the runtime's launcher library
};

// Appends a fresh copy of `text` (the caller keeps its own). Returns 1, or 0 when memory ran out,
// leaving the texts of the list as they were.
NB_EXPORT int nb_list_add(StringList* list, const char* text);
// Frees every text and the array, and zeroes the list.
NB_EXPORT void nb_list_free(StringList* list);

// The whole file at `path` followed by a NUL (its bytes are not checked), or null with "could not
// open %s", "could not read %s" or "out of memory".
NB_EXPORT char* nb_read_file(const char* path, char* error, size_t errorSize);
// Parses a launch configuration into `config`, which is zeroed first. Returns 1, or 0 with the
// message in `error` and `config` freed and zeroed.
NB_EXPORT int nb_cfg_parse(const char* text, LauncherConfig* config, char* error, size_t errorSize);
// Frees the lists and the main class, and zeroes the record.
NB_EXPORT void nb_cfg_free(LauncherConfig* config);

// Derives ROOTDIR, BINDIR and APPDIR from the launcher's resolved path into three buffers of
// `size` bytes each. Returns 1, or 0 (the buffers then hold empty texts) when the launcher is not
// at least three folders deep or a folder does not fit.
NB_EXPORT int nb_paths_from_launcher(const char* launcher, char* rootdir, char* bindir,
                                     char* appdir, size_t size);
// Builds the JVM's argument vector into `argv` (overwritten, never read). `userArgs` are passed
// verbatim; when there are none the configured default arguments stand in their place. Returns 1,
// or 0 with "out of memory" and `argv` empty.
NB_EXPORT int nb_cfg_argv(const LauncherConfig* config, const BundlePaths* paths,
                          size_t userArgCount, const char* const* userArgs, StringList* argv,
                          char* error, size_t errorSize);
// The new value of DYLD_LIBRARY_PATH with `appdir` in front, or null when the current value
// already lists `appdir` (or memory ran out): the variable is then left as it is.
NB_EXPORT char* nb_library_path(const char* appdir, const char* current);

// Prepares the launch from the launcher's resolved path, the user's arguments (without the
// program name) and the current DYLD_LIBRARY_PATH (or null). Returns 1, or 0 with the message in
// `error` and the plan zeroed.
NB_EXPORT int nb_prepare(const char* launcher, size_t userArgCount, const char* const* userArgs,
                         const char* currentLibraryPath, LaunchPlan* plan, char* error,
                         size_t errorSize);
// Frees the argument vector and the library path text, and zeroes them.
NB_EXPORT void nb_launch_free(LaunchPlan* plan);
