/*
 * Re-encodes UTF-16 text as UTF-8 for one libphonenumber matcher run over the whole text. It
 * records, for each byte, the UTF-16 offset of the character that byte starts, then maps each
 * match's byte range back through that table into a UTF-16 range.
 */
#include "platform/datadetection/testing/whole_text_scan.h"

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>

namespace datadetection::testing {

std::vector<foundation::NSRange> wholeTextScan(std::u16string_view units,
                                               const std::string& region) {
    using namespace i18n::phonenumbers;
    std::string bytes;
    std::vector<std::int64_t> unitAt;  // the UTF-16 offset of each byte that starts a character
    for (std::int32_t i = 0; i < std::int32_t(units.size());) {
        const std::int32_t start = i;
        UChar32 c;
        // U16_NEXT returns an unpaired surrogate as itself, and the check below then turns it into
        // U+FFFD.
        U16_NEXT(units.data(), i, std::int32_t(units.size()), c);
        // The characters libphonenumber's UTF-8 check refuses read as U+FFFD, as in the scan.
        if (U_IS_SURROGATE(c) || (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') ||
            (c >= 0x7F && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
            c = 0xFFFD;
        char buffer[4];
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(buffer, length, c);
        bytes.append(buffer, std::size_t(length));
        unitAt.push_back(start);
        // Continuation bytes get -1. For example, "é" is two bytes, so its entries are its start
        // offset followed by -1.
        unitAt.resize(bytes.size(), -1);
    }
    // This extra entry maps the byte index one past the end, where a match ending at the text's
    // end points, to units.size().
    unitAt.push_back(std::int64_t(units.size()));
    PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), bytes, region,
                               PhoneNumberMatcher::VALID, std::numeric_limits<int>::max());
    std::vector<foundation::NSRange> found;
    PhoneNumberMatch match;
    while (matcher.HasNext() && matcher.Next(&match)) {
        const std::int64_t start = unitAt[std::size_t(match.start())];
        const std::int64_t end = unitAt[std::size_t(match.start() + match.length())];
        // A match whose start or end lands on a continuation byte maps to -1 and is dropped.
        if (start >= 0 && end >= 0) found.push_back({start, end - start});
    }
    return found;
}

}  // namespace datadetection::testing
