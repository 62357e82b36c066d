#include "launcher/bundle_paths.h"

#include <cstdio>
#include <cstring>

namespace tessel::launcher {

namespace {

// The contents folder is formatted through a fixed 4096-byte buffer on the platform; keep its
// limit whatever the caller's buffers.
constexpr std::size_t kContentsLimit = 4096;

// The last "/" among the first `length` bytes of `path`, or null.
const char* lastSlash(const char* path, std::size_t length) {
    for (std::size_t i = length; i > 0; --i) {
        if (path[i - 1] == '/') return path + i - 1;
    }
    return nullptr;
}

}  // namespace

int nbPathsFromLauncher(const char* launcher, char* rootdir, char* bindir, char* appdir,
                        std::size_t size) {
    if (size == 0) return 0;
    rootdir[0] = bindir[0] = appdir[0] = '\0';

    // Each folder is its child's path up to the last "/"; a "/" in first place would leave the
    // empty text, which is no folder.
    const char* binEnd = lastSlash(launcher, std::strlen(launcher));
    if (binEnd == nullptr || binEnd == launcher) return 0;
    const auto binLength = static_cast<std::size_t>(binEnd - launcher);
    if (binLength >= size) return 0;

    const char* contentsEnd = lastSlash(launcher, binLength);
    if (contentsEnd == nullptr || contentsEnd == launcher) return 0;
    const auto contentsLength = static_cast<std::size_t>(contentsEnd - launcher);
    if (contentsLength >= kContentsLimit) return 0;

    const char* rootEnd = lastSlash(launcher, contentsLength);
    if (rootEnd == nullptr || rootEnd == launcher) return 0;
    const auto rootLength = static_cast<std::size_t>(rootEnd - launcher);
    if (rootLength >= size) return 0;

    const int written =
        std::snprintf(appdir, size, "%.*s/app", static_cast<int>(contentsLength), launcher);
    if (written < 0 || static_cast<std::size_t>(written) >= size) {
        appdir[0] = '\0';
        return 0;
    }
    std::memcpy(bindir, launcher, binLength);
    bindir[binLength] = '\0';
    std::memcpy(rootdir, launcher, rootLength);
    rootdir[rootLength] = '\0';
    return 1;
}

}  // namespace tessel::launcher
