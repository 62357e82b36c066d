#pragma once
// Whether a transcript says nothing: the short and the long path give such a text the
// confidence of an empty one.

#include <string_view>

namespace tessel::canorus {

// True when the UTF-8 text is empty or holds only Unicode white space and line breaks (the
// White_Space property: ASCII space, tab and line ends, U+0085, U+00A0, U+2028, U+2029,
// U+3000 and the other spaces of category Zs). A malformed sequence is not white space.
bool isBlank(std::string_view text);

}  // namespace tessel::canorus
