#include "platform/datadetection/domestic_digits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace datadetection {
namespace {

std::vector<std::size_t> possibleLengths(const DomesticDigits& digits) {
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length < digits.possible.size(); ++length) {
        if (digits.possible[length]) lengths.push_back(length);
    }
    return lengths;
}

// The bounds follow from the library's data for each region: the country code's digits plus
// twice the longest national prefix it strips, and twice the digits its rewriting rule adds.
TEST(DomesticDigitsTest, BoundsComeFromTheRegionsPrefixesAndRewriting) {
    struct Case {
        std::string region;
        std::size_t shrink;
        std::size_t grow;
    };
    const Case cases[] = {
        {"US", 1 + 2 * 1, 0},   // national prefix "1"
        {"GB", 2 + 2 * 1, 0},   // "0"
        {"AR", 2 + 2 * 7, 2},   // "0", an area code of up to four digits and "15"; rewritten "9$1"
        {"BR", 2 + 2 * 15, 0},  // "0" or "90", a carrier code and the eleven digits kept
        {"TT", 1 + 2 * 7, 6},   // a seven-digit local number, rewritten "868$1"
    };
    for (const Case& c : cases) {
        const DomesticDigits* digits = domesticDigitsOf(c.region);
        ASSERT_NE(digits, nullptr) << c.region;
        EXPECT_EQ(digits->shrink, c.shrink) << c.region;
        EXPECT_EQ(digits->grow, c.grow) << c.region;
    }
    EXPECT_EQ(domesticDigitsOf("ZZ"), nullptr);
    EXPECT_EQ(domesticDigitsOf(""), nullptr);
}

TEST(DomesticDigitsTest, OnlyDigitCountsThatCanReachAnAllowedLengthMayBeValid) {
    const DomesticDigits* us = domesticDigitsOf("US");
    ASSERT_NE(us, nullptr);
    EXPECT_EQ(possibleLengths(*us), (std::vector<std::size_t>{7, 10}));
    // Up to three digits stripped: 7 to 13 digits may make 7 or 10.
    for (std::size_t count = 0; count <= 40; ++count) {
        EXPECT_EQ(us->neverValid(count), count < 7 || count > 13) << count;
    }
}

}  // namespace
}  // namespace datadetection
