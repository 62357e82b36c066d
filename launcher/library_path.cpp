#include "launcher/library_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/memory.h"
#include "launcher/string_list.h"

namespace tessel::launcher {

namespace {

// Whether one of the ":"-separated elements of `list` equals `folder` exactly. The walk ends at
// the end of the text or at an empty remainder after a ":".
bool lists(const char* list, const char* folder) {
    const std::size_t folderLength = std::strlen(folder);
    for (const char* element = list;;) {
        const char* colon = std::strchr(element, ':');
        const std::size_t length =
            colon == nullptr ? std::strlen(element) : static_cast<std::size_t>(colon - element);
        if (length == folderLength && std::strncmp(element, folder, length) == 0) return true;
        if (colon == nullptr || colon[1] == '\0') return false;
        element = colon + 1;
    }
}

}  // namespace

char* nbLibraryPath(const char* appdir, const char* current) {
    if (current == nullptr || current[0] == '\0') return duplicate(appdir);
    if (lists(current, appdir)) return nullptr;

    const int length = std::snprintf(nullptr, 0, "%s:%s", appdir, current);
    if (length < 0) return nullptr;
    const auto size = static_cast<std::size_t>(length) + 1;
    auto* value = static_cast<char*>(allocate(size));
    if (value == nullptr) return nullptr;
    const int written = std::snprintf(value, size, "%s:%s", appdir, current);
    if (written != length) {
        std::free(value);
        return nullptr;
    }
    return value;
}

}  // namespace tessel::launcher
