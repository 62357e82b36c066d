/*
 * Writes a printf-style message into the caller's buffer through vsnprintf, cut and terminated; a
 * null or zero-size buffer stays untouched.
 */
#include "launcher/error_text.h"

#include <cstdarg>
#include <cstdio>

namespace tessel::launcher {

void formatError(char* buffer, std::size_t size, const char* format, ...) {
    if (buffer == nullptr || size == 0) return;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
}

}  // namespace tessel::launcher
