/*
 * Checks isBlank against a table. Every White_Space character counts as blank. Look-alikes (the
 * word marker, zero width space, byte order mark), punctuation and malformed UTF-8 do not.
 */
#include "audio/canorus/blank_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tessel::canorus::isBlank;

TEST(BlankText, OnlyWhiteSpaceAndLineBreaksAreBlank) {
    struct Case {
        const char* name;
        std::string text;
        bool blank;
    };
    // The last two cases give a lead byte with nothing after it and a lone continuation byte; ICU
    // decodes both as a negative code point.
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII spaces, tabs and line ends", " \t\r\n\v\f", true},
        {"next line U+0085", "\u0085", true},
        {"no-break space U+00A0", "\u00A0", true},
        {"ogham space mark U+1680", "\u1680", true},
        {"en quad to hair space", "\u2000\u2005\u200A", true},
        {"line separator U+2028", "\u2028", true},
        {"paragraph separator U+2029", "\u2029", true},
        {"narrow no-break space U+202F", "\u202F", true},
        {"medium mathematical space U+205F", "\u205F", true},
        {"ideographic space U+3000", "\u3000", true},
        {"a mix", " \u2028\u00A0\t\u3000\n", true},
        {"a letter among spaces", "\u3000a\u2028", false},
        {"a word marker", "\u2581", false},
        {"zero width space U+200B", "\u200B", false},
        {"byte order mark U+FEFF", "\uFEFF", false},
        {"a full stop", " . ", false},
        {"a malformed sequence", std::string("\xC2", 1), false},
        {"a stray continuation byte", std::string(" \x80 ", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isBlank(c.text), c.blank) << c.name;
}

}  // namespace
