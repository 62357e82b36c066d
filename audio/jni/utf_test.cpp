/*
 * Checks both conversions on well-formed texts, which must agree in each direction, and the U+FFFD
 * replacement of unpaired surrogates and of ill-formed UTF-8.
 */
#include "audio/jni/utf.h"

#include <gtest/gtest.h>

namespace tessel::jni {
namespace {

struct Case {
    const char* what;
    std::u16string utf16;
    std::string utf8;
};

// Well-formed texts convert the same way in both directions.
TEST(Utf, WellFormedTextsConvertBothWays) {
    // The separators-and-NUL texts are built with explicit lengths so that the embedded NUL is
    // kept and not read as the end of the text.
    const Case cases[] = {
        {"empty", u"", ""},
        {"ascii", u"Built-in Mic", "Built-in Mic"},
        {"two-byte", u"Micr\u00F3fono",
         "Micr\xC3\xB3"
         "fono"},
        {"three-byte", u"\u20AC\uFFFD", "\xE2\x82\xAC\xEF\xBF\xBD"},
        {"outside the BMP", u"\U0001F3A4 mic", "\xF0\x9F\x8E\xA4 mic"},
        {"largest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"separators and NUL", std::u16string(u"a\u001Eb\u001F\0c", 6),
         std::string("a\x1E"
                     "b\x1F\0c",
                     6)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8FromUtf16(c.utf16), c.utf8) << c.what;
        EXPECT_EQ(utf16FromUtf8(c.utf8), c.utf16) << c.what;
    }
}

TEST(Utf, UnpairedSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(utf8FromUtf16(u"a\xD83C"), "a\xEF\xBF\xBD");
    EXPECT_EQ(utf8FromUtf16(u"\xDC00 a"), "\xEF\xBF\xBD a");
    EXPECT_EQ(utf8FromUtf16(u"\xDFA4\xD83C"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // reversed pair
}

// Each maximal ill-formed subsequence is one U+FFFD (the Unicode standard's practice).
TEST(Utf, IllFormedUtf8BecomesReplacementCharacters) {
    // A lead that is invalid, or whose second byte falls outside its range, is replaced alone, and
    // so is each continuation byte after it. That gives one U+FFFD per byte in the overlong,
    // surrogate and above-U+10FFFF cases. A valid prefix cut short gives a single U+FFFD.
    const struct {
        const char* what;
        std::string utf8;
        std::u16string expected;
    } cases[] = {
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"truncated four-byte", "\xF0\x9F\x8Ez", u"\uFFFDz"},
        {"truncated at the end", "ok\xE2\x82", u"ok\uFFFD"},
        {"invalid lead", "\xFF\xFE", u"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16FromUtf8(c.utf8), c.expected) << c.what;
}

}  // namespace
}  // namespace tessel::jni
