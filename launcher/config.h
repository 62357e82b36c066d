#pragma once
// The launch configuration file: a text file of [Application], [JavaOptions] and [ArgOptions]
// sections holding key=value lines, read whole and parsed into a LauncherConfig.

#include <cstddef>

#include "launcher/c_interface.h"

namespace tessel::launcher {

char* nbReadFile(const char* path, char* error, std::size_t errorSize);
int nbCfgParse(const char* text, LauncherConfig* config, char* error, std::size_t errorSize);
void nbCfgFree(LauncherConfig* config);

}  // namespace tessel::launcher
