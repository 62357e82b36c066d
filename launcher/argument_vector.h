#pragma once
// The argument vector the Java runtime's launcher library receives:
//   launcher, -Djava.class.path=<entries joined by ":">, the Java options,
//   -Djpackage.app-path=<launcher>, the main class, then the user's arguments verbatim or, when
//   there are none, the configured default arguments.
// Configured values have their $APPDIR, $BINDIR and $ROOTDIR placeholders expanded; the user's
// arguments never do.

#include <cstddef>

#include "launcher/c_interface.h"

namespace tessel::launcher {

int nbCfgArgv(const LauncherConfig* config, const BundlePaths* paths, std::size_t userArgCount,
              const char* const* userArgs, StringList* argv, char* error, std::size_t errorSize);

// `text` with every occurrence of `placeholder` replaced by `replacement`, scanning left to right
// and never rescanning inserted text; an empty placeholder leaves the text as it is. A fresh
// text, or null when memory ran out.
char* replaced(const char* text, const char* placeholder, const char* replacement);

// `text` with $APPDIR, then $BINDIR, then $ROOTDIR replaced, each pass working on the result of
// the one before. A fresh text, or null when memory ran out.
char* expanded(const char* text, const BundlePaths* paths);

}  // namespace tessel::launcher
