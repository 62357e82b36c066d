#pragma once
// Conversions between the JVM's UTF-16 strings and standard UTF-8.
//
// The JVM's own UTF functions speak "modified UTF-8", which writes a character outside the Basic
// Multilingual Plane as two three-byte surrogates; the rest of the system and the platform speak
// standard UTF-8, so every text crosses through these instead.

#include <string>
#include <string_view>

namespace tessel::jni {

// Standard UTF-8 for UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view units);

// UTF-16 code units for UTF-8 bytes; each maximal ill-formed subsequence becomes U+FFFD.
std::u16string utf16FromUtf8(std::string_view bytes);

}  // namespace tessel::jni
