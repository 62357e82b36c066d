/*
 * Converts between UTF-16 and standard UTF-8 one code point at a time: each direction decodes a
 * code point from its input, or U+FFFD for units or bytes that cannot form one, and hands it to
 * the matching append helper, so malformed input never stops a conversion.
 */
#include "audio/jni/utf.h"

#include <cstdint>

namespace tessel::jni {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Encodes one code point below 0x110000; for example U+00F3 gives 0xC0|3 = 0xC3, then 0x80|0x33 =
// 0xB3.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += char16_t(c);
    } else {
        // A code point above the BMP becomes a surrogate pair: U+1F3A4 less 0x10000 is 0xF3A4,
        // whose top ten bits 0x3C give 0xD83C and whose low ten bits 0x3A4 give 0xDFA4.
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    }
}

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::string utf8FromUtf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        if (isHigh(u) && i + 1 < units.size() && isLow(units[i + 1])) {
            // Recombines a pair: 0xD83C, 0xDFA4 gives 0x10000 + (0x3C << 10) + 0x3A4 = 0x1F3A4,
            // and the low unit is then skipped.
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (isHigh(u) || isLow(u)) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::u16string utf16FromUtf8(std::string_view bytes) {
    std::u16string out;
    // Each UTF-16 unit uses at least one input byte, so the byte count bounds the output.
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        std::uint8_t b = p[i];
        if (b < 0x80) {
            out += char16_t(b);
            ++i;
            continue;
        }
        // Length and the valid range of the second byte (which excludes overlong forms,
        // surrogates and values above U+10FFFF), after the Unicode standard's table 3-7.
        int length = 0;
        std::uint8_t low = 0x80, high = 0xBF;
        char32_t c = 0;
        // Lead bytes C0, C1 and F5 to FF, and continuation bytes, fall through with length 0 and
        // become one U+FFFD each.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, c = b & 0x0F;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, c = b & 0x07;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        }
        if (length == 0) {
            out += char16_t(kReplacement);
            ++i;
            continue;
        }
        int taken = 1;
        // Stops at the first byte outside the range or at the end of the input. The lead and the
        // bytes taken so far then form one ill-formed subsequence, and the offending byte is left
        // unconsumed. For example F0 9F 8E 'z' takes three bytes, gives one U+FFFD, then 'z'.
        for (; taken < length && i + taken < n; ++taken) {
            std::uint8_t t = p[i + taken];
            if (t < low || t > high) break;
            c = (c << 6) | (t & 0x3F);
            low = 0x80, high = 0xBF;
        }
        appendUtf16(out, taken == length ? c : kReplacement);
        i += taken;
    }
    return out;
}

}  // namespace tessel::jni
