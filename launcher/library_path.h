#pragma once
// The loader's library search path, DYLD_LIBRARY_PATH, with the bundle's Contents/app folder in
// front so that the bundle's own libraries are found first.

namespace tessel::launcher {

char* nbLibraryPath(const char* appdir, const char* current);

}  // namespace tessel::launcher
