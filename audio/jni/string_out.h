#pragma once
#include <cstdint>
#include <string_view>

namespace tessel::jni {

// Copies the UTF-8 text and a terminating NUL into buffer when its n bytes fit below capacity and
// returns n. Otherwise (capacity 0 or less included) writes nothing and returns ~n = -(n + 1),
// from which the caller sizes its retry. Texts are copied as they are, with no escaping.
std::int32_t write(std::string_view text, char* buffer, std::int32_t capacity);

}  // namespace tessel::jni
