#include "platform/dyld/executable_path.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

extern "C" int _NSGetExecutablePath(char* buffer, std::uint32_t* size) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // A link that fills the whole buffer may have been cut short.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return -1;
    const auto needed = static_cast<std::uint32_t>(length) + 1;
    if (*size < needed) {
        *size = needed;
        return -1;
    }
    std::memcpy(buffer, path, static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return 0;
}
