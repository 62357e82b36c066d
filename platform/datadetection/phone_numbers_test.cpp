#include "platform/datadetection/phone_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/datadetection/testing/whole_text_scan.h"

namespace datadetection {
namespace {

std::vector<std::u16string> found(std::u16string_view text, const std::string& region) {
    std::vector<std::u16string> numbers;
    for (const auto& range : findPhoneNumbers(text, region)) {
        numbers.emplace_back(text.substr(std::size_t(range.location), std::size_t(range.length)));
    }
    return numbers;
}

struct Case {
    std::u16string text;
    std::string region;
    std::vector<std::u16string> numbers;
};

TEST(PhoneNumbersTest, FindsLocalNumbersOfTheRegionAndInternationalOnesAnywhere) {
    const Case cases[] = {
        {u"Call me at (415) 555-2671 tonight.", "US", {u"(415) 555-2671"}},
        {u"Office: 650-253-0000, fax +1 650 253 0001", "US", {u"650-253-0000", u"+1 650 253 0001"}},
        {u"Ligue para (11) 98765-4321 amanhã.", "BR", {u"(11) 98765-4321"}},
        {u"O meu número é 912 345 678.", "PT", {u"912 345 678"}},
        // A number in international form does not depend on the region.
        {u"Ligue para +55 21 2345-6789.", "US", {u"+55 21 2345-6789"}},
        {u"Call +44 20 7946 0958 from abroad.", "BR", {u"+44 20 7946 0958"}},
        // A local number of another region is not one here.
        {u"Ligue para (11) 98765-4321 amanhã.", "GB", {}},
        {u"", "US", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(found(c.text, c.region), c.numbers)
            << std::string(c.text.begin(), c.text.end()) << " in " << c.region;
    }
}

TEST(PhoneNumbersTest, DatesPricesAndCountsAreNotNumbers) {
    for (const std::u16string text : {u"The invoice of 12/05/2023 is due on 2024-01-15.",
                                      u"It costs $1,234.56, or R$ 1.234,56 in Brazil.",
                                      u"Meeting at 10:30 in room 204, 3 people."}) {
        EXPECT_EQ(found(text, "US"), std::vector<std::u16string>{});
        EXPECT_EQ(found(text, "BR"), std::vector<std::u16string>{});
    }
}

// The matcher counts UTF-8 bytes; every range must count UTF-16 units of the text as given.
TEST(PhoneNumbersTest, RangesCountUtf16UnitsPastAnyCharacter) {
    const std::u16string number = u"+1 650-253-0000";
    const std::u16string prefixes[] = {
        u"😀 ",                                // two units, four bytes
        u"café ",                             // one unit, two bytes
        u"日本 ",                             // one unit, three bytes
        std::u16string(1, u'\xD83D') + u" ",  // a lone high surrogate
        std::u16string(1, u'\xDE00') + u" ",  // a lone low surrogate
        std::u16string(1, u'\0') + u" ",      // a NUL, which stops the matcher outright
    };
    for (const std::u16string& prefix : prefixes) {
        const std::u16string text = prefix + number + u" and " + prefix + u"+44 20 7946 0958";
        const auto ranges = findPhoneNumbers(text, "US");
        ASSERT_EQ(ranges.size(), 2u) << prefix.size();
        EXPECT_EQ(ranges[0].location, std::int64_t(prefix.size()));
        EXPECT_EQ(ranges[0].length, std::int64_t(number.size()));
        EXPECT_EQ(text.substr(std::size_t(ranges[1].location), std::size_t(ranges[1].length)),
                  u"+44 20 7946 0958");
    }
}

std::string printable(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c >= 0x20 && c < 0x80 ? char(c) : '?';
    return out;
}

// A number beside a character libphonenumber refuses in its input (a control character, a
// noncharacter) is found as it is alone; a NUL joins no number.
TEST(PhoneNumbersTest, NumbersBesideControlCharactersAndNoncharactersAreFound) {
    const std::u16string separators[] = {
        u"\v",
        u"\a",
        u"\x1B",
        u"\x7F",
        u"\x85",
        u"\x9F",
        u"\uFDD0",
        u"\uFDEF",
        u"\uFFFE",
        u"\uFFFF",
        u"\U0001FFFE",
        u"\U0010FFFF",
        std::u16string(1, u'\0'),
    };
    for (const std::u16string& separator : separators) {
        SCOPED_TRACE(printable(separator));
        EXPECT_EQ(found(u"Tel: (650) 253-0000" + separator + u"Fax: (650) 253-0001", "US"),
                  (std::vector<std::u16string>{u"(650) 253-0000", u"(650) 253-0001"}));
        EXPECT_EQ(found(u"Phone" + separator + u"650-253-0000" + separator, "US"),
                  std::vector<std::u16string>{u"650-253-0000"});
    }
    const std::u16string nul(1, u'\0');
    EXPECT_EQ(found(u"Call 650" + nul + u"253" + nul + u"0000", "US"),
              std::vector<std::u16string>{});
}

using foundation::NSRange;
using testing::wholeTextScan;

// `pattern` repeated and cut to `length` units.
std::u16string repeatedDigits(std::u16string_view pattern, std::size_t length) {
    std::u16string out;
    while (out.size() < length) out += pattern;
    out.resize(length);
    return out;
}

// Texts on which the matcher's walk over its candidates decides what it finds: punctuation,
// extensions, country codes, numbers inside long digit runs and next to each other, characters
// of two UTF-16 units, and what lies just before and after a number.
TEST(PhoneNumbersTest, FindsWhatOneMatcherOverTheWholeTextFinds) {
    std::u16string withNul = u"Call 650-253-0000? or +44 20 7946 0958?";
    withNul[17] = u'\0';
    withNul[38] = 0xD800;
    std::u16string digitRun;  // "1 2 3 ... 29 " with numbers at every phase of its candidates
    for (int i = 1; i < 30; ++i) {
        const std::string n = std::to_string(i) + " ";
        digitRun += std::u16string(n.begin(), n.end());
        if (i % 4 == 0) digitRun += u"650 253 0000 ";
        if (i % 7 == 0) digitRun += u"+44 20 7946 0958 ";
    }
    const std::u16string texts[] = {
        u"Call (415) 555-2671 or 415.555.2672, fax 415/555/2673.",
        u"Reach +1 650-253-0000;ext=123 or 650 253 0000 extension 5 or 650-253-0000 ext. 12.",
        u"650-253-0000 x 7, 650-253-0000 anexo 12, 650-253-0000 \u0434\u043e\u0431 5, "
        u"650 253 0000 #12, 650 253 0000 - 503#, 650 253 0000, , ext: 9",
        u"650-253-0000 / x 12 and 650-253-0001 / 650-253-0002 / x3",
        u"650-253-0000 650-253-0001 6502530002,6502530003;6502530004/6502530005",
        u"+1 650 253 0000+44 20 7946 0958 1+1 650 253 0000 5(650) 253-0000 [650] 253-0000",
        u"(+1) 650 253 0000, +1 (650) 253-0000, ++1 650 253 0000, (( 650 )) 253 0000",
        u"abc6502530000 6502530000def tel:+16502530000 $6502530000 6502530000% \u20ac6502530000",
        u"2012-01-02 08:00:30 6502530000 2012-01-02 08 6502530000 12/05/2023 6502530000",
        u"see pages 211-227 (2003) and 1234567890123456789012345678901234567890 650 253 0000",
        u"00000000000000000000650 253 0000 1111111111111111111111111111111111111111111111111",
        u"\U0001F600+1 650-253-0000\U0001F600 \u260E\uFE0F (650) 253-0000 caf\u00e9 650-253-0000",
        u"\uFF0B\uFF11 \uFF16\uFF15\uFF10 \uFF12\uFF15\uFF13 \uFF10\uFF10\uFF10\uFF10 and "
        u"+\u0661 \u0666\u0665\u0660 \u0662\u0665\u0663 \u0660\u0660\u0660\u0660",
        u"Ligue (11) 98765-4321 ou (21) 2345-6789 ou +55 11 98765-4321 ou 11 3456-7890.",
        // A candidate that holds no number as a whole but parts that do, split at a slash, a
        // bracket, a hyphen with a space, a wide dash, a full stop or a space; and tables of
        // figures, whose lines are one candidate each.
        u"650-253-0000/650-253-0001",
        u"(650) 253 0000 (650) 253 0001",
        u"1234 - 650-253-0000",
        u"1234\u2012650-253-0000",
        u"12345. 650-253-0000 650.253.0000.99",
        u"6502530000 6502530001",
        u"650-253-0000 / x 12 / x 13 650 253 0000 \\ x 5 650-253-0000/x7/x8",
        u"650/x6502530001 6502530002/x 13",
        u"1234 567 89012 345.67 89 2024-01-02 (650) 253-0000 12345678\n"
        u"4321 765 21098 543.76 98 2024-02-03 (415) 555-2671 87654321\n"
        u"12 34 56 78 90 12 34 56 78 90 12 34 56 78 90 12 34 56 78 90 65 02 53 00 00",
        withNul,
        digitRun,
        // A candidate holds at most 21 blocks of 20 digits; the next one starts after a digit.
        std::u16string(420, u'1') + u"6502530000 and " + std::u16string(419, u'2') +
            u"+1 650 253 0000",
        // Runs of valid numbers around the longest text the library parses (250 bytes), in
        // ASCII and in Arabic-Indic digits (two bytes each in UTF-8).
        repeatedDigits(u"6502530000", 250) + u" 650 253 0000",
        repeatedDigits(u"6502530000", 251) + u" 650 253 0000",
        repeatedDigits(u"6502530000", 420) + u"\n" + repeatedDigits(u"6502530000", 260),
        repeatedDigits(u"\u0666\u0665\u0660\u0662\u0665\u0663\u0660\u0660\u0660\u0660", 125),
        repeatedDigits(u"\u0666\u0665\u0660\u0662\u0665\u0663\u0660\u0660\u0660\u0660", 126),
    };
    for (const std::u16string& text : texts) {
        for (const std::string region : {"US", "BR", "GB"}) {
            EXPECT_EQ(findPhoneNumbers(text, region), wholeTextScan(text, region))
                << printable(text) << " in " << region;
        }
    }
}

// Numbers whose count of digits alone lies outside the lengths of the region's numbers, found
// because the parser strips an international prefix, the country code and the national prefix
// twice, takes digits after a plus sign or an extension mark, or rewrites a national prefix
// with digits of its own.
TEST(PhoneNumbersTest, FindsNumbersWhoseDigitsThePrefixesMakeValid) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"011 44 20 7946 0958", "US"},
        {u"111 650 253 0000", "US"},
        {u"1 1 1 650 253 0000", "US"},
        {u"650 253 0000 ~123456", "US"},
        {u"650 253 0000 #1234567", "US"},
        {u"+62 812 3456 78901", "US"},
        {u"\uFF0B43 664 1234567890", "US"},
        {u"+683 4002", "GB"},
        {u"2212345", "MG"},
        {u"22 123 45", "MG"},
        {u"(0)20 7946 0958", "GB"},
        {u"0 20 7946 0958 x 123456", "GB"},
    };
    for (const auto& [text, region] : cases) {
        const std::vector<NSRange> expected = wholeTextScan(text, region);
        EXPECT_EQ(expected.size(), 1u) << printable(text) << " in " << region;
        EXPECT_EQ(findPhoneNumbers(text, region), expected) << printable(text) << " in " << region;
    }
}

// Many short texts made from pieces of numbers and the characters around them, in a fixed
// pseudo-random order, so that the walk meets candidates cut and joined in every way.
TEST(PhoneNumbersTest, FindsWhatOneMatcherFindsOnGeneratedTexts) {
    const std::u16string_view pieces[] = {
        u"650",
        u"253",
        u"0000",
        u"1",
        u"+1",
        u"+44",
        u"20",
        u"7946",
        u"0958",
        u"98765",
        u"4321",
        u" ",
        u" ",
        u"-",
        u".",
        u"(",
        u")",
        u"/",
        u" x ",
        u"ext. ",
        u"#",
        u",",
        u";",
        u":",
        u"a",
        u"\U0001F600",
        u"\n",
        u"/ x",
        u"2012-01-02 08",
        u"\u00a0",
        u"anexo",
        u"int",
        u"~",
        u";ext=",
        u"\uFF10\uFF11",
        u"\u0661\u0662",
        u"[",
        u"]",
        u"\uFF08",
        u"\u3000",
        u",,",
        u"%",
        u"$",
        u"xt",
        u"\t",
        u"12/05/2023",
        u"pages 12-15 (3",
    };
    std::uint32_t seed = 987;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int t = 0; t < 600; ++t) {
        std::u16string text;
        const int count = 10 + int(next() % 60);
        for (int i = 0; i < count; ++i) text += pieces[next() % std::size(pieces)];
        const std::string region = t % 3 == 0 ? "US" : t % 3 == 1 ? "GB" : "BR";
        EXPECT_EQ(findPhoneNumbers(text, region), wholeTextScan(text, region))
            << printable(text) << " in " << region;
    }
}

}  // namespace
}  // namespace datadetection
