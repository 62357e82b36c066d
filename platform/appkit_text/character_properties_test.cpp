/*
 * Checks the sprm readers end to end on hand-built byte lists. Each case parses a grpprl and
 * applies it over default properties, then compares the drawn size, colours and hidden flag, or
 * for paragraphs the table and shading fields. Codes are written little-endian, so 0x4A43 appears
 * as 0x43, 0x4A. One test checks that merging two lists with then() gives the same properties as
 * applying them one after the other, for every pair from a set of lists.
 */
#include "platform/appkit_text/character_properties.h"

#include <gtest/gtest.h>

#include <vector>

namespace appkit {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    int red, green, blue;
};

// One table row: the grpprl, the expected point size, and the expected colours, where none means
// the attribute is absent.
struct Case {
    const char* name;
    Bytes grpprl;
    double pointSize;
    std::optional<Rgb> foreground, background;
    bool vanished = false;
};

// Converts a Color's 0-1 channels back to 0-255 with rounding, so the division by 255.0 in
// attributes() round-trips exactly.
std::optional<Rgb> rgbOf(const std::optional<Color>& color) {
    if (!color) return std::nullopt;
    return Rgb{int(color->red() * 255 + 0.5), int(color->green() * 255 + 0.5),
               int(color->blue() * 255 + 0.5)};
}

// Fails the case if only one side has a colour; otherwise compares each channel.
void expectColor(const std::optional<Color>& actual, const std::optional<Rgb>& expected) {
    auto rgb = rgbOf(actual);
    ASSERT_EQ(rgb.has_value(), expected.has_value());
    if (!rgb) return;
    EXPECT_EQ(rgb->red, expected->red);
    EXPECT_EQ(rgb->green, expected->green);
    EXPECT_EQ(rgb->blue, expected->blue);
}

TEST(ApplySprms, SetsWhatTheRunsCarry) {
    // Traced examples: 0x4A43 with 0x0002 is 2 half-points, so 1 pt. SHD80 0x0100 is foreground 0,
    // background 8 (white) and pattern 0 (clear), so white shows. 0x0406 is foreground 6 (255,0,0)
    // with pattern 1 (solid). The SHD case has an automatic foreground, a non-automatic black
    // background and pattern 0, so black shows.
    const Case cases[] = {
        {"nothing: 10 pt, automatic colours", {}, 10, std::nullopt, std::nullopt},
        {"size in half-points", {0x43, 0x4A, 0x02, 0x00}, 1, std::nullopt, std::nullopt},
        {"palette colour 8 is white", {0x42, 0x2A, 0x08}, 10, Rgb{255, 255, 255}, std::nullopt},
        {"24-bit colour",
         {0x70, 0x68, 0xF4, 0xF5, 0xF6, 0x00},
         10,
         Rgb{244, 245, 246},
         std::nullopt},
        {"24-bit colour wins over the palette, before or after",
         {0x70, 0x68, 0x01, 0x02, 0x03, 0x00, 0x42, 0x2A, 0x06},
         10,
         Rgb{1, 2, 3},
         std::nullopt},
        {"automatic 24-bit colour falls back to the palette",
         {0x42, 0x2A, 0x06, 0x70, 0x68, 0x00, 0x00, 0x00, 0xFF},
         10,
         Rgb{255, 0, 0},
         std::nullopt},
        {"highlight", {0x0C, 0x2A, 0x07}, 10, std::nullopt, Rgb{255, 255, 0}},
        {"highlight wins over shading",
         {0x0C, 0x2A, 0x01, 0x66, 0x48, 0x00, 0x01},
         10,
         std::nullopt,
         Rgb{0, 0, 0}},
        // Shd80: foreground index, background index << 5, pattern << 10.
        {"clear shading shows its background",
         {0x66, 0x48, 0x00, 0x01},
         10,
         std::nullopt,
         Rgb{255, 255, 255}},
        {"solid shading shows its foreground",
         {0x66, 0x48, 0x06, 0x04},
         10,
         std::nullopt,
         Rgb{255, 0, 0}},
        {"50 percent black over white",
         {0x66, 0x48, 0x01, 0x21},
         10,
         std::nullopt,
         Rgb{128, 128, 128}},
        {"automatic clear shading is none",
         {0x66, 0x48, 0x00, 0x00},
         10,
         std::nullopt,
         std::nullopt},
        {"24-bit shading: size, foreground, background, pattern",
         {0x71, 0xCA, 10, 0, 0, 0, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         10,
         std::nullopt,
         Rgb{0, 0, 0}},
        {"nil shading",
         {0x71, 0xCA, 10, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF},
         10,
         std::nullopt,
         std::nullopt},
        {"hidden attribute on", {0x3C, 0x08, 0x01}, 10, std::nullopt, std::nullopt, true},
        {"hidden attribute: opposite of the style",
         {0x3C, 0x08, 0x81},
         10,
         std::nullopt,
         std::nullopt,
         true},
        {"unknown sprms of every operand size are skipped",
         {0x35, 0x08, 0x01,                    // 1 byte (a toggle)
          0x01, 0x28, 0x55,                    // 1 byte
          0x00, 0x4A, 0x01, 0x02,              // 2 bytes
          0x00, 0x68, 0x01, 0x02, 0x03, 0x04,  // 4 bytes
          0x00, 0xE6, 0x01, 0x02, 0x03,        // 3 bytes
          0x34, 0xC6, 0x01, 0x09,              // sized by its first byte
          0x43, 0x4A, 0x08, 0x00},
         4,
         std::nullopt,
         std::nullopt},
        {"a sprm running past the end stops the list",
         {0x43, 0x4A, 0x08, 0x00, 0x70, 0x68, 0x01},
         4,
         std::nullopt,
         std::nullopt},
        {"a variable operand running past the end",
         {0x71, 0xCA, 10, 0, 0},
         10,
         std::nullopt,
         std::nullopt},
    };
    // In the skipping case the codes fall in spra 0, 1, 2, 3 and 7, plus one variable code with
    // size byte 1, so only the last sprm, 8 half-points, sets anything (4 pt). In the cut-short
    // cases the 24-bit colour needs 4 bytes with 1 left, and the SHD's size byte 10 asks for 11
    // bytes with 3 left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharacterProperties properties;
        // The style is default, so toggles resolve against false, which is why opposite (0x81)
        // sets hidden.
        CharacterSprms(ByteView(c.grpprl.data(), c.grpprl.size()))
            .applyTo(CharacterProperties{}, properties);
        EXPECT_EQ(properties.vanished, c.vanished);
        TextAttributes attributes = properties.attributes();
        ASSERT_TRUE(attributes.font.has_value());
        EXPECT_DOUBLE_EQ(attributes.font->pointSize, c.pointSize);
        expectColor(attributes.foregroundColor, c.foreground);
        expectColor(attributes.backgroundColor, c.background);
    }
}

TEST(ApplySprms, TogglesFollowTheStyle) {
    // Hidden text (sprmCFVanish) and text a revision deleted (sprmCFRMarkDel) toggle alike.
    CharacterProperties style;
    // With the style's values true, off gives false, on and same give true, and opposite gives
    // false.
    style.vanished = style.deleted = true;
    struct Toggle {
        std::uint8_t operand;
        bool expected;
    };
    for (Toggle t :
         {Toggle{0x00, false}, Toggle{0x01, true}, Toggle{0x80, true}, Toggle{0x81, false}}) {
        // The same operand goes to sprmCFVanish (0x083C) and then to sprmCFRMarkDel (0x0800), each
        // one byte long.
        Bytes grpprl = {0x3C, 0x08, t.operand, 0x00, 0x08, t.operand};
        CharacterProperties properties = style;
        CharacterSprms(ByteView(grpprl.data(), grpprl.size())).applyTo(style, properties);
        EXPECT_EQ(properties.vanished, t.expected) << int(t.operand);
        EXPECT_EQ(properties.deleted, t.expected) << int(t.operand);
    }
}

TEST(ApplySprms, ReadsAnInsertedSymbol) {
    // sprmCSymbol: the font's index, then the character.
    Bytes grpprl = {0x09, 0x6A, 0x04, 0x00, 0xB0, 0xF0};
    CharacterProperties properties;
    CharacterSprms(ByteView(grpprl.data(), grpprl.size())).applyTo({}, properties);
    ASSERT_TRUE(properties.symbol.has_value());
    EXPECT_EQ(properties.symbol->font, 4);
    EXPECT_EQ(properties.symbol->character, 0xF0B0);
}

TEST(CharacterSprms, ALaterListOverAnEarlierActsAsBothInTurn) {
    // Each pair of lists, as one list and one after the other, over text that is hidden or not.
    const Bytes lists[] = {
        {},
        {0x3C, 0x08, 0x00},
        {0x3C, 0x08, 0x01},
        {0x3C, 0x08, 0x80},
        {0x3C, 0x08, 0x81},
        {0x43, 0x4A, 0x02, 0x00, 0x42, 0x2A, 0x08},
        {0x43, 0x4A, 0x10, 0x00, 0x66, 0x48, 0x06, 0x04, 0x3C, 0x08, 0x81},
        {0x70, 0x68, 0x01, 0x02, 0x03, 0x00, 0x0C, 0x2A, 0x07, 0x66, 0x48, 0xFF, 0xFF},
        {0x00, 0x08, 0x01},
        {0x00, 0x08, 0x81, 0x09, 0x6A, 0x04, 0x00, 0xB0, 0xF0},
    };
    // Every ordered pair, including a list with itself and the empty list, over both hidden
    // values: 10 lists give 200 comparisons.
    for (const Bytes& earlier : lists) {
        for (const Bytes& later : lists) {
            for (bool hidden : {false, true}) {
                CharacterProperties base;
                base.vanished = base.deleted = hidden;
                CharacterSprms first(ByteView(earlier.data(), earlier.size()));
                CharacterSprms second(ByteView(later.data(), later.size()));
                CharacterProperties inTurn = base;
                first.applyTo(base, inTurn);
                const CharacterProperties between = inTurn;
                // The second list's toggles refer to what the first left, so `between` is passed
                // as its style, as then() documents.
                second.applyTo(between, inTurn);
                CharacterProperties together = base;
                // then() must compose toggles such as on followed by opposite into off for this
                // equality to hold.
                first.then(second).applyTo(base, together);
                EXPECT_EQ(together, inTurn)
                    << ::testing::PrintToString(earlier) << " then "
                    << ::testing::PrintToString(later) << " over " << hidden;
            }
        }
    }
}

TEST(CharacterSprms, NamesTheCharacterStyle) {
    // sprmCIstd (0x4A30) with operand 0x0011 names style 17; the size sprm before it does not
    // interfere.
    Bytes withStyle = {0x43, 0x4A, 0x02, 0x00, 0x30, 0x4A, 0x11, 0x00};
    EXPECT_EQ(CharacterSprms(ByteView(withStyle.data(), withStyle.size())).characterStyle(),
              std::optional<std::uint16_t>(0x11));
    Bytes without = {0x43, 0x4A, 0x02, 0x00};
    EXPECT_FALSE(CharacterSprms(ByteView(without.data(), without.size())).characterStyle());
}

}  // namespace
}  // namespace appkit

namespace appkit {
namespace {

// A row end's table properties and a paragraph's own shading, in the older (SHD80) and newer
// (SHD) forms Word writes, alone or together, and cut short.
TEST(ParagraphSprms, ReadsTableRowsAndShading) {
    const ColorRef black{0, 0, 0, false}, white{255, 255, 255, false};
    // An SHD: foreground and background COLORREFs, then the pattern (1: solid).
    auto shd = [](std::uint8_t grey) { return Bytes{grey, grey, grey, 0, 0, 0, 0, 0xFF, 1, 0}; };
    // Builds a variable sprm: the code, then a size byte patched afterwards to the number of bytes
    // that follow it, then the cells' bytes.
    auto list = [](std::uint16_t sprm, std::vector<Bytes> cells) {
        Bytes out{std::uint8_t(sprm), std::uint8_t(sprm >> 8), 0};
        for (const Bytes& cell : cells) out.insert(out.end(), cell.begin(), cell.end());
        out[2] = std::uint8_t(out.size() - 3);
        return out;
    };
    auto join = [](std::vector<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    // sprmPFInTable (0x2416) and sprmPFTtp (0x2417), each set to 1.
    const Bytes rowEnd{0x16, 0x24, 1, 0x17, 0x24, 1};  // in a table, ending its row
    // SHD80s: solid black (foreground 1, pattern 1) and clear with no background.
    const Bytes shd80 = list(0xD609, {{0x01, 0x04}, {0x00, 0x00}});
    // cells is the expected cellShading, and shading the paragraph's own.
    struct Case {
        const char* name;
        Bytes grpprl;
        bool rowEnd;
        std::vector<std::optional<ColorRef>> cells;
        std::optional<ColorRef> shading;
    };
    // The older list 0xD609 holds SHD80 0x0401 (foreground 1, pattern 1: solid black) and 0
    // (automatic and clear: none). Each shd(grey) is solid grey over an automatic background, so
    // it reads as that grey.
    const Case cases[] = {
        {"the older cell list", join({rowEnd, shd80}), true, {black, std::nullopt}, std::nullopt},
        {"the newer list replaces the older",
         join({rowEnd, shd80, list(0xD612, {shd(255)})}),
         true,
         {white},
         std::nullopt},
        {"cells from the 23rd on in the second list",
         join({rowEnd, list(0xD612, {shd(0)}), list(0xD616, {shd(255)})}), true,
         [&] {
             // The first list sets cell 0 and the second starts at cell 22, leaving cells 1 to 21
             // none.
             std::vector<std::optional<ColorRef>> cells(23);
             cells[0] = black;
             cells[22] = white;
             return cells;
         }(),
         std::nullopt},
        {"a paragraph's own shading", {0x2D, 0x44, 0x01, 0x04}, false, {}, black},
        {"a list cut short ends the reading",
         join({rowEnd, Bytes{0x09, 0xD6, 4, 0x01, 0x04}}),
         true,
         {},
         std::nullopt},
    };
    // In the cut-short case, size byte 4 asks for 5 operand bytes with 3 left, so reading stops
    // after the row flags and no cells are read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParagraphProperties properties =
            readParagraphSprms(ByteView(c.grpprl.data(), c.grpprl.size()));
        EXPECT_EQ(properties.rowEnd, c.rowEnd);
        // Each case with a row end also sets in-table, and the one without sets neither.
        EXPECT_EQ(properties.inTable, c.rowEnd);
        EXPECT_EQ(properties.cellShading, c.cells);
        EXPECT_EQ(properties.shading, c.shading);
    }
}

}  // namespace
}  // namespace appkit
