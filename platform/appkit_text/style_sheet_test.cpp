#include "platform/appkit_text/style_sheet.h"

#include <gtest/gtest.h>

#include "platform/appkit_text/testing/doc_writer.h"

namespace appkit {
namespace {

using Style = testing::DocumentParts::Style;
constexpr std::uint16_t kParagraph = 1, kCharacter = 2, kNone = 0x0FFF;
const std::string kWhite = {'\x70', '\x68', '\xFF', '\xFF', '\xFF', '\x00'};  // sprmCCv
const std::string kOnePoint = {'\x43', '\x4A', '\x02', '\x00'};               // sprmCHps 2
const std::string kTwelvePoints = {'\x43', '\x4A', '\x18', '\x00'};
std::string vanish(std::uint8_t operand) {
    return {'\x3C', '\x08', char(operand)};
}

struct Sheet {
    explicit Sheet(const std::vector<Style>& styles)
        : bytes(testing::writeStyleSheet(styles)), sheet(ByteView(bytes)) {}
    std::string bytes;
    StyleSheet sheet;
};

// istd: 0 Normal (12 pt), 1 white over Normal, 2 one point over 1, 3 hidden over Normal,
// 4 "opposite" hidden over 3, 5 "as the style" over 4, 6 and 7 based on each other (white, one
// point), 8 a character style of one point, 9 white over 8, 10 a character style that is hidden,
// 11 one whose hidden attribute is the opposite of the text's styles.
const std::vector<Style> kStyles = {
    {kParagraph, kNone, kTwelvePoints},
    {kParagraph, 0, kWhite},
    {kParagraph, 1, kOnePoint},
    {kParagraph, 0, vanish(1)},
    {kParagraph, 3, vanish(0x81)},
    {kParagraph, 4, vanish(0x80)},
    {kParagraph, 7, kWhite},
    {kParagraph, 6, kOnePoint},
    {kCharacter, kNone, kOnePoint},
    {kCharacter, 8, kWhite},
    {kCharacter, kNone, vanish(1)},
    {kCharacter, kNone, vanish(0x81)},
};

struct Expected {
    std::uint16_t halfPoints;
    bool white;
    bool vanished;
};

void expectProperties(const CharacterProperties& properties, Expected expected) {
    EXPECT_EQ(properties.halfPoints, expected.halfPoints);
    EXPECT_EQ(properties.color.has_value() && !properties.color->automatic, expected.white);
    EXPECT_EQ(properties.vanished, expected.vanished);
}

TEST(StyleSheet, ParagraphStylesFollowTheirBasedOnChain) {
    Sheet styles(kStyles);
    struct Case {
        std::uint16_t istd;
        Expected expected;
    };
    const Case cases[] = {
        {0, {24, false, false}},
        {1, {24, true, false}},
        {2, {2, true, false}},
        {3, {24, false, true}},
        // Toggles refer to the style the style is based on.
        {4, {24, false, false}},
        {5, {24, false, false}},
        // A loop is cut where it comes back: 6 is based on 7, 7 on nothing.
        {6, {2, true, false}},
        {7, {2, false, false}},
        // What names no paragraph style reads as Normal.
        {8, {24, false, false}},
        {200, {24, false, false}},
        {kNone, {24, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.istd);
        expectProperties(styles.sheet.paragraph(c.istd), c.expected);
    }
}

TEST(StyleSheet, CharacterStylesApplyOverTheParagraphStyle) {
    Sheet styles(kStyles);
    struct Case {
        std::uint16_t paragraph, character;
        Expected expected;
    };
    const Case cases[] = {
        {0, 8, {2, false, false}},
        {0, 9, {2, true, false}},
        {1, 8, {2, true, false}},
        {0, 10, {24, false, true}},
        // "The opposite of the style" turns against what the paragraph's style gives.
        {3, 11, {24, false, false}},
        {0, 11, {24, false, true}},
        // A paragraph style or no style in the character style's place changes nothing.
        {3, 1, {24, false, true}},
        {2, 300, {2, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.paragraph) + "/" +
                     ::testing::PrintToString(c.character));
        expectProperties(
            styles.sheet.withCharacterStyle(c.character, styles.sheet.paragraph(c.paragraph)),
            c.expected);
    }
}

TEST(StyleSheet, WithoutAReadableSheetEverythingHasTheFormatsDefaults) {
    std::string broken = testing::writeStyleSheet(kStyles);
    broken.resize(40);  // the first entry runs past the end
    for (const std::optional<ByteView>& bytes :
         {std::optional<ByteView>(), std::optional<ByteView>(ByteView(broken))}) {
        StyleSheet sheet(bytes);
        expectProperties(sheet.paragraph(0), {20, false, false});
        expectProperties(sheet.paragraph(3), {20, false, false});
        expectProperties(sheet.withCharacterStyle(10, sheet.paragraph(0)), {20, false, false});
    }
}

}  // namespace
}  // namespace appkit
