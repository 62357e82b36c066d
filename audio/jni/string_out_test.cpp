#include "audio/jni/string_out.h"

#include <gtest/gtest.h>

#include <string>

namespace tessel::jni {
namespace {

constexpr char kUntouched = '#';

TEST(Write, CopiesTheTextAndANulWhenItFitsAndNothingOtherwise) {
    const struct {
        std::string text;
        std::int32_t capacity;
        std::int32_t result;
    } cases[] = {
        {"abc", 4, 3},    // n + 1: fits exactly
        {"abc", 100, 3},  // room to spare
        {"abc", 3, -4},   // n: the NUL does not fit
        {"12345", 6, 5},
        {"12345", 5, -6},
        {"12345", 100, 5},
        {"", 1, 0},   // the empty text is a single NUL
        {"", 0, -1},  // the same answer as an unknown speech handle; natives never ask with 0
        {"abc", 0, -4},
        {"abc", -5, -4},             // a negative capacity is always too small
        {"\xF0\x9F\x8E\xA4", 5, 4},  // counted in UTF-8 bytes
        {"\xF0\x9F\x8E\xA4", 4, -5},
    };
    for (const auto& c : cases) {
        std::string buffer(16, kUntouched);
        EXPECT_EQ(write(c.text, buffer.data(), c.capacity), c.result)
            << c.text << " / " << c.capacity;
        if (c.result >= 0) {
            EXPECT_EQ(buffer.substr(0, c.text.size() + 1), c.text + '\0');
            EXPECT_EQ(buffer[c.text.size() + 1], kUntouched);
        } else {
            EXPECT_EQ(buffer, std::string(16, kUntouched));
        }
    }
}

TEST(Write, CopiesSeparatorsAndQuotesAsTheyAre) {
    const std::string text =
        "a\x1E"
        "b\x1F\"c\\";
    char buffer[16];
    ASSERT_EQ(write(text, buffer, sizeof buffer), std::int32_t(text.size()));
    EXPECT_EQ(std::string(buffer), text);
}

}  // namespace
}  // namespace tessel::jni
