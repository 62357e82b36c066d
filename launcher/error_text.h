#pragma once

#include <cstddef>

namespace tessel::launcher {

// Formats a message into the caller's error buffer as vsnprintf does: cut to the buffer and
// always terminated. Writes nothing when the buffer is null or its size is 0.
void formatError(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace tessel::launcher
