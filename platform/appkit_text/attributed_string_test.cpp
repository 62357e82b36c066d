#include "platform/appkit_text/attributed_string.h"

#include <gtest/gtest.h>

namespace appkit {
namespace {

TEST(AttributedString, JoinsEqualAttributesButNeverPastALineFeed) {
    TextAttributes plain{Font{12}, std::nullopt, std::nullopt};
    TextAttributes white{Font{12}, Color::sRGB(1, 1, 1), std::nullopt};
    AttributedString text;
    text.append("ab", plain);
    text.append("c\nd", plain);
    text.append("e", plain);
    text.append("f", white);
    text.append("", white);
    ASSERT_EQ(text.string(), "abc\ndef");
    struct Expected {
        std::string piece;
        bool white;
    };
    std::vector<Expected> expected = {{"abc\n", false}, {"de", false}, {"f", true}};
    ASSERT_EQ(text.runs().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& run = text.runs()[i];
        EXPECT_EQ(text.string().substr(run.location, run.length), expected[i].piece);
        EXPECT_EQ(run.attributes == white, expected[i].white);
    }
}

TEST(Color, ConvertsToSRGBUnlessItIsAPattern) {
    auto gray = Color::gray(0.97, 0.5).usingSRGB();
    ASSERT_TRUE(gray.has_value());
    EXPECT_EQ(gray->space(), Color::Space::sRGB);
    EXPECT_DOUBLE_EQ(gray->red(), 0.97);
    EXPECT_DOUBLE_EQ(gray->blue(), 0.97);
    EXPECT_DOUBLE_EQ(gray->alpha(), 0.5);
    EXPECT_FALSE(Color::pattern().usingSRGB().has_value());
}

}  // namespace
}  // namespace appkit
