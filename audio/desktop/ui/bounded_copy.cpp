/*
 * Copies text into a caller's C buffer with a NUL, and reports its byte length capped at the int32
 * maximum, so a longer text never yields a negative count.
 */
#include "audio/desktop/ui/bounded_copy.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tessel::ui {

std::int32_t boundedCopy(std::string_view text, char* out, std::int32_t capacity) {
    constexpr std::size_t kLargest = std::size_t(std::numeric_limits<std::int32_t>::max());
    const std::size_t n = std::min(text.size(), kLargest);
    if (capacity >= 1 && out != nullptr) {
        const std::size_t k = std::min(std::size_t(capacity - 1), n);
        std::memcpy(out, text.data(), k);
        out[k] = '\0';
    }
    return std::int32_t(n);
}

}  // namespace tessel::ui
