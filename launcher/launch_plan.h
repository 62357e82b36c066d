#pragma once
// The launch plan: from the launcher's resolved path, its arguments and the current
// DYLD_LIBRARY_PATH, the JVM's argument vector, the new library search path and the path of the
// Java runtime's launcher library in the bundle.

#include <cstddef>

#include "launcher/c_interface.h"

namespace tessel::launcher {

int nbPrepare(const char* launcher, std::size_t userArgCount, const char* const* userArgs,
              const char* currentLibraryPath, LaunchPlan* plan, char* error, std::size_t errorSize);
void nbLaunchFree(LaunchPlan* plan);

}  // namespace tessel::launcher
