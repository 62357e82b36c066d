#pragma once
// The bundle's folders, derived from where the launcher itself lies:
// X.app/Contents/MacOS/launcher gives BINDIR X.app/Contents/MacOS, APPDIR X.app/Contents/app and
// ROOTDIR X.app. Folder names are not checked.

#include <cstddef>

namespace tessel::launcher {

int nbPathsFromLauncher(const char* launcher, char* rootdir, char* bindir, char* appdir,
                        std::size_t size);

}  // namespace tessel::launcher
