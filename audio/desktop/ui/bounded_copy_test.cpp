#include "audio/desktop/ui/bounded_copy.h"

#include <gtest/gtest.h>

#include <string>

namespace tessel::ui {
namespace {

TEST(BoundedCopyTest, CopiesWhatFitsAndAlwaysAnswersTheFullLength) {
    const std::string text = "a\u00e7b";  // 4 bytes, the second character 2 of them
    struct Case {
        std::int32_t capacity;
        std::string written;  // bytes before the NUL; none when the capacity is below 1
        bool nul;
    } cases[] = {
        {10, text, true},       {5, text, true},
        {4, "a\xc3\xa7", true}, {3, "a\xc3", true},  // may cut inside a character
        {2, "a", true},         {1, "", true},
        {0, "", false},         {-1, "", false},
    };
    for (const Case& c : cases) {
        char buffer[12];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        EXPECT_EQ(boundedCopy(text, buffer, c.capacity), 4) << c.capacity;
        EXPECT_EQ(std::string(buffer, c.written.size()), c.written) << c.capacity;
        EXPECT_EQ(buffer[c.written.size()], c.nul ? '\0' : '#') << c.capacity;
        if (c.nul) {
            EXPECT_EQ(buffer[c.written.size() + 1], '#') << c.capacity;
        }
    }
}

}  // namespace
}  // namespace tessel::ui
