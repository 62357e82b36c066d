#include "platform/datadetection/phone_numbers.h"

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <cstdint>
#include <limits>

namespace datadetection {
namespace {

using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

// Numbers that parse for the region and are valid there, as the library's own two-argument
// matcher chooses; no limit on the candidates it may reject before it gives up.
constexpr PhoneNumberMatcher::Leniency kLeniency = PhoneNumberMatcher::VALID;
constexpr int kMaxTries = std::numeric_limits<int>::max();

constexpr char32_t kReplacement = 0xFFFD;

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

// The text as UTF-8 for the matcher, which indexes bytes, and the UTF-16 offset of every byte
// that starts a character (-1 inside one), plus the text's end.
struct Utf8Text {
    std::string bytes;
    std::vector<std::int64_t> unitAt;
};

Utf8Text toUtf8(std::u16string_view units) {
    Utf8Text text;
    text.bytes.reserve(units.size());
    text.unitAt.reserve(units.size() + 1);
    for (std::size_t i = 0; i < units.size();) {
        const std::size_t start = i;
        char32_t c = units[i++];
        if (c >= 0xD800 && c <= 0xDBFF && i < units.size() && units[i] >= 0xDC00 &&
            units[i] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i++] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        } else if (c == 0) {
            // The matcher finds nothing at all in a text that holds a NUL byte.
            c = U' ';
        }
        appendUtf8(text.bytes, c);
        text.unitAt.push_back(std::int64_t(start));
        text.unitAt.resize(text.bytes.size(), -1);
    }
    text.unitAt.push_back(std::int64_t(units.size()));
    return text;
}

}  // namespace

std::vector<foundation::NSRange> findPhoneNumbers(std::u16string_view text,
                                                  const std::string& region) {
    std::vector<foundation::NSRange> found;
    if (text.empty()) return found;
    const Utf8Text utf8 = toUtf8(text);
    PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), utf8.bytes, region, kLeniency,
                               kMaxTries);
    PhoneNumberMatch match;
    while (matcher.HasNext()) {
        if (!matcher.Next(&match)) break;
        const std::int64_t startByte = match.start();
        const std::int64_t endByte = startByte + match.length();
        if (startByte < 0 || endByte > std::int64_t(utf8.bytes.size()) || endByte <= startByte) {
            continue;
        }
        const std::int64_t start = utf8.unitAt[std::size_t(startByte)];
        const std::int64_t end = utf8.unitAt[std::size_t(endByte)];
        // The matcher cuts at character boundaries; a cut inside one would have no UTF-16 range.
        if (start < 0 || end < 0) continue;
        found.push_back({start, end - start});
    }
    return found;
}

}  // namespace datadetection
