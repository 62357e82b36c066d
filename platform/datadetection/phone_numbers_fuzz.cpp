// Any text through the phone-number scan, which must find exactly what one libphonenumber
// matcher finds over the whole text. The bytes choose pieces of numbers and the characters
// around them (and now and then any UTF-16 unit), so that inputs reach numbers quickly.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/datadetection/phone_numbers.h"
#include "platform/datadetection/testing/whole_text_scan.h"

namespace {

constexpr std::u16string_view kPieces[] = {
    u"650",   u"253",    u"0000",       u"1",   u"+1",   u"+44", u"20",     u"7946",   u"0958",
    u"98765", u"4321",   u"11",         u"0",   u"9",    u" ",   u"-",      u".",      u"(",
    u")",     u"/",      u"x",          u"ext", u"#",    u",",   u";",      u":",      u"a",
    u"\n",    u"\u00a0", u"anexo",      u"int", u"~",    u"=",   u"\uFF11", u"\u0661", u"[",
    u"]",     u"\uFF08", u"\u3000",     u"%",   u"$",    u"\t",  u"\u2012", u"\uFF0D", u"\u2060",
    u"15",    u"011",    u"00",         u"55",  u"2012", u"08",  u"+",      u"\uFF0B", u"X",
    u"e",     u"\u00e9", u"\U0001F600",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const std::string kRegions[] = {"US", "GB", "BR", "AR", "DE", "IN", "JP", "AU",
                                           "FR", "IT", "MX", "RU", "CN", "KR", "TT", "MG"};
    const std::string& region = kRegions[data[0] % std::size(kRegions)];
    std::u16string text;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] >= 0xF0 && i + 2 < size) {
            text += char16_t(data[i + 1] | (data[i + 2] << 8));
            i += 2;
        } else {
            text += kPieces[data[i] % std::size(kPieces)];
        }
    }
    if (datadetection::findPhoneNumbers(text, region) !=
        datadetection::testing::wholeTextScan(text, region)) {
        std::abort();
    }
    return 0;
}
