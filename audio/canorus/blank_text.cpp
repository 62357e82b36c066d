/*
 * Decides whether UTF-8 text holds only Unicode white space, walking its code points with ICU and
 * treating a malformed sequence as not blank.
 */
#include "audio/canorus/blank_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tessel::canorus {

bool isBlank(std::string_view text) {
    const std::int32_t length = std::int32_t(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

}  // namespace tessel::canorus
