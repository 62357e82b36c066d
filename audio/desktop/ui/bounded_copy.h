#pragma once
#include <cstdint>
#include <string_view>

namespace tessel::ui {

// Copies as much of the text as fits, and a NUL, and returns the text's full byte length n,
// also when it was cut: min(capacity - 1, n) bytes when capacity is 2 or more, then a NUL when
// capacity is at least 1; nothing for a capacity of 0 or less. A cut may fall inside a UTF-8
// character. A result not less than the capacity tells the caller the text was cut.
std::int32_t boundedCopy(std::string_view text, char* out, std::int32_t capacity);

}  // namespace tessel::ui
