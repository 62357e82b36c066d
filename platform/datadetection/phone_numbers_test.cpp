#include "platform/datadetection/phone_numbers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace datadetection
