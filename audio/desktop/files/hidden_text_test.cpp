/*
 * Table-driven tests of isHidden, isBlank and visibleText. The isHidden cases sit on each side of
 * every threshold: size, alpha and the near-white channel bound, plus colours that cannot be
 * converted. The document helper builds attributed strings piece by piece. Each piece is marked
 * hidden or visible and gets a font size that differs from its neighbour's. The visibleText cases
 * check both the segment count and the kept text, covering blank separators and line feeds.
 */
#include "audio/desktop/files/hidden_text.h"

#include <gtest/gtest.h>

namespace tessel::files {
namespace {

using appkit::Color;
using appkit::Font;
using appkit::TextAttributes;

const Color kWhite = Color::sRGB(1, 1, 1);
const Color kBlack = Color::sRGB(0, 0, 0);

TEST(IsHidden, AppliesTheRulesInTheirOrder) {
    struct Case {
        const char* name;
        TextAttributes attributes;
        bool hidden;
    };
    // "just over 1 pt, white" passes the size rule and is hidden by the colour rule. "244/255" is
    // about 0.9569, just under 0.96. "white on a pattern" is visible because the background cannot
    // be converted to sRGB.
    const Case cases[] = {
        {"no attributes", {}, false},
        {"1 pt, no colour", {Font{1}, std::nullopt, std::nullopt}, true},
        {"half a point, black on black", {Font{0.5}, kBlack, kBlack}, true},
        {"just over 1 pt, white", {Font{1.01}, kWhite, std::nullopt}, true},
        {"just over 1 pt, black", {Font{1.01}, kBlack, std::nullopt}, false},
        {"a pattern colour cannot be judged", {Font{12}, Color::pattern(), std::nullopt}, false},
        {"alpha 0.04", {std::nullopt, Color::sRGB(0, 0, 0, 0.04), kBlack}, true},
        {"alpha 0.05", {std::nullopt, Color::sRGB(0, 0, 0, 0.05), std::nullopt}, false},
        {"white, no background", {Font{12}, kWhite, std::nullopt}, true},
        {"white on white", {Font{12}, kWhite, kWhite}, true},
        {"white on black", {Font{12}, kWhite, kBlack}, false},
        {"white on near white", {Font{12}, kWhite, Color::sRGB(0.96, 0.97, 0.99)}, true},
        {"white on a pattern", {Font{12}, kWhite, Color::pattern()}, false},
        {"grey white is white", {Font{12}, Color::gray(0.98), std::nullopt}, true},
        {"all three at 0.96", {Font{12}, Color::sRGB(0.96, 0.96, 0.96), std::nullopt}, true},
        {"blue just below 0.96", {Font{12}, Color::sRGB(0.99, 0.99, 0.9599), std::nullopt}, false},
        {"244/255 is below 0.96", {Font{12}, Color::sRGB(244 / 255.0, 1, 1), std::nullopt}, false},
    };
    // Streaming the name into the expectation makes a failure report which case broke.
    for (const Case& c : cases) EXPECT_EQ(isHidden(c.attributes), c.hidden) << c.name;
}

TEST(IsBlank, CountsOnlyWhiteSpaceAndLineEnds) {
    // "\xC2\x85" is U+0085 written as two UTF-8 bytes. "\t\n\r\v\f" covers the whole range U+0009
    // to U+000D.
    for (const char* blank : {"", " ", "\t\n\r\v\f", "\u00A0\u2003\u2028\u3000", "\xC2\x85"})
        EXPECT_TRUE(isBlank(blank)) << blank;
    // U+200B is not among the listed separators. "\xFF" decodes to U+FFFD. U+0001 is a control
    // outside the listed range.
    for (const char* text : {"a", " . ", "\u200B", "\xFF", "\x01"}) EXPECT_FALSE(isBlank(text));
}

// A document from (text, hidden) pieces, each appended as its own run.
appkit::AttributedString document(std::initializer_list<std::pair<const char*, bool>> pieces) {
    appkit::AttributedString text;
    TextAttributes visible{Font{12}, std::nullopt, std::nullopt};
    // Hidden pieces are white text with no background, so they are hidden only by the near-white
    // rule.
    TextAttributes hidden{Font{12}, kWhite, std::nullopt};
    bool alternate = false;
    for (auto [piece, isHiddenPiece] : pieces) {
        // Neighbouring pieces differ in size so that each stays a run of its own.
        alternate = !alternate;
        TextAttributes attributes = isHiddenPiece ? hidden : visible;
        // Both sizes are well above 1 pt, so whether a piece is hidden depends only on its colour.
        attributes.font = Font{alternate ? 12.0 : 13.0};
        text.append(piece, attributes);
    }
    return text;
}

TEST(VisibleText, CountsHiddenSegmentsAndKeepsTheVisibleText) {
    struct Case {
        const char* name;
        appkit::AttributedString text;
        std::int64_t count;
        std::string visible;
    };
    // Trace of "a hidden sentence between paragraphs": hidden "Hidden." opens segment 1, and the
    // visible "\n" is blank but its line feed closes that segment. The visible text is "First.\n"
    // + "\n" + "Last.\n". With "a line break" between two hidden words the count is 2, because the
    // line feed ends the first segment.
    const Case cases[] = {
        {"nothing hidden", document({{"One.\n", false}, {"Two.", false}}), 0, "One.\nTwo."},
        {"a hidden sentence between paragraphs",
         document({{"First.\n", false}, {"Hidden.", true}, {"\n", false}, {"Last.\n", false}}), 1,
         "First.\n\nLast.\n"},
        {"two hidden words, a visible space",
         document({{"a ", false}, {"alpha", true}, {" ", false}, {"beta", true}}), 1, "a  "},
        {"two hidden words, a hidden space",
         document({{"alpha", true}, {" ", true}, {"beta", true}}), 1, ""},
        {"two hidden words, a visible word",
         document({{"alpha", true}, {" middle ", false}, {"beta", true}}), 2, " middle "},
        {"two hidden words, a line break",
         document({{"alpha", true}, {"\n", false}, {"beta", true}}), 2, "\n"},
        {"a hidden piece ending its line", document({{"alpha\n", true}, {"beta", true}}), 2, ""},
        {"blank hidden pieces count nothing", document({{" ", true}, {"x", false}, {"\t", true}}),
         0, "x"},
    };
    for (const Case& c : cases) {
        // The trace labels both expectations below with the case's name.
        SCOPED_TRACE(c.name);
        VisibleText result = visibleText(c.text);
        EXPECT_EQ(result.hiddenSegments, c.count);
        EXPECT_EQ(result.text, c.visible);
    }
}

}  // namespace
}  // namespace tessel::files
