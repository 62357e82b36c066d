/*
 * Tests AttributedString's run building and attribute interning, and Color's conversion to sRGB,
 * each through the public accessors: the text, each run's location and length, and the attribute
 * set the run names.
 */
#include "platform/appkit_text/attributed_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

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
    // "c\nd" splits: "c" and the line feed end the first run, "d" starts one that "e" joins, "f"
    // starts another for its colour, and the empty append adds no run.
    std::vector<Expected> expected = {{"abc\n", false}, {"de", false}, {"f", true}};
    ASSERT_EQ(text.runs().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& run = text.runs()[i];
        EXPECT_EQ(text.string().substr(run.location, run.length), expected[i].piece);
        EXPECT_EQ(text.attributesOf(run) == white, expected[i].white);
    }
}

TEST(AttributedString, KeepsEachRunsOwnAttributesAmongSetsThatDifferInOneValue) {
    // Each set differs from the first in one place: which attributes are present, which colour
    // holds a value, a colour's space or one component, or a value's sign.
    const TextAttributes sets[] = {
        {Font{12}, Color::sRGB(1, 1, 1), std::nullopt},
        {std::nullopt, Color::sRGB(1, 1, 1), std::nullopt},
        {Font{12}, std::nullopt, Color::sRGB(1, 1, 1)},
        {Font{12}, Color::gray(1), std::nullopt},
        {Font{12}, Color::sRGB(1, 1, 1, 0.5), std::nullopt},
        {Font{12}, Color::sRGB(1, 1, 0.96), std::nullopt},
        {Font{12}, Color::pattern(), std::nullopt},
        {Font{12}, Color::sRGB(1, 1, 1), Color::sRGB(1, 1, 1)},
        {Font{12}, Color::sRGB(1, 1, 1), Color::gray(0)},
        {Font{12}, Color::sRGB(1, 1, 0.96), Color::gray(0)},
        {Font{-0.0}, Color::sRGB(1, 1, 1), std::nullopt},
        {Font{0.0}, Color::sRGB(1, 1, 1), std::nullopt},
        {},
    };
    // There are 13 sets, a prime count, so each multiplier below permutes the indices.
    constexpr std::size_t kSets = std::size(sets);
    // Every set comes back many times, in an order that puts each beside every other.
    AttributedString text;
    std::vector<std::size_t> appended;
    for (std::size_t round = 0; round < 3 * kSets; ++round)
        for (std::size_t i = 0; i < kSets; ++i) {
            // round % 12 gives multipliers 1 to 12, each visiting every set once; multiplier 2
            // gives 0, 2, 4, ..., 12, 1, 3, ..., 11, so over 39 rounds each set follows many
            // others.
            std::size_t set = (i * (1 + round % (kSets - 1))) % kSets;
            // A set right after itself would join the previous run; skipping it keeps one run per
            // appended letter, so run r starts at byte r.
            if (!appended.empty() && appended.back() == set) continue;
            text.append(std::string(1, char('a' + set)), sets[set]);
            appended.push_back(set);
        }
    ASSERT_EQ(text.runs().size(), appended.size());
    for (std::size_t r = 0; r < appended.size(); ++r) {
        const auto& run = text.runs()[r];
        EXPECT_EQ(run.location, r);
        EXPECT_EQ(text.string()[run.location], char('a' + appended[r]));
        const TextAttributes& got = text.attributesOf(run);
        const TextAttributes& want = sets[appended[r]];
        EXPECT_TRUE(got == want) << r;
        // Equal as numbers, but not the same value.
        auto negativeSize = [](const TextAttributes& a) {
            return a.font && std::signbit(a.font->pointSize);
        };
        EXPECT_EQ(negativeSize(got), negativeSize(want)) << r;
    }
}

TEST(Color, ConvertsToSRGBUnlessItIsAPattern) {
    // The white level 0.97 comes back as each sRGB component with alpha kept; a pattern has no
    // sRGB form.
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
