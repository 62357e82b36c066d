#include "audio/jni/string_out.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tessel::jni {

std::int32_t write(std::string_view text, char* buffer, std::int32_t capacity) {
    // A text too long for a 32-bit count can never fit; report the largest count there is.
    const std::int64_t n =
        std::min<std::int64_t>(std::int64_t(text.size()), std::numeric_limits<std::int32_t>::max());
    if (buffer == nullptr || n >= capacity) return ~std::int32_t(n);
    std::memcpy(buffer, text.data(), std::size_t(n));
    buffer[n] = '\0';
    return std::int32_t(n);
}

}  // namespace tessel::jni
