/*
 * Checks formatSeconds against exact texts and a strtod round trip. It also checks encode's
 * separator cleaning, record order and engine-result path, and that an empty result written into a
 * one-byte buffer is a lone NUL.
 */
#include "audio/speech/result_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/jni/string_out.h"

namespace tessel::speech {
namespace {

// 35 * 0.08 is not exactly 2.8 in binary, so the shortest text that reads back needs seventeen
// significant digits.
TEST(FormatSeconds, ShortestTextThatReadsBack) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.08, "0.08"},
        {1.28, "1.28"},
        {12.0, "12.0"},
        {35 * 0.08, "2.8000000000000003"},
        {0.0001, "0.0001"},               // the smallest magnitude written out
        {0.00002, "2e-05"},               // below it: exponent form, two exponent digits
        {0x1p54, "18014398509481984.0"},  // the largest written out
        {0x1p55, "3.602879701896397e+16"},
        {-1.5, "-1.5"},
        {1e-300, "1e-300"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatSeconds(c.value), c.text) << c.text;
        // Reading the text back with strtod proves the round trip. Since -0.0 equals 0.0, the sign
        // of zero is checked only by the first expectation.
        EXPECT_EQ(std::strtod(formatSeconds(c.value).c_str(), nullptr), c.value) << c.text;
    }
}

TEST(Encode, SeparatorsInTextsBecomeSpaces) {
    const std::string encoded = encode(
        "a\x1E"
        "b",
        {{"x\x1Fy", 0.0, 0.08}});
    EXPECT_EQ(encoded,
              "a b\x1E"
              "x y\x1F"
              "0.0\x1F"
              "0.08");
}

TEST(Encode, RecordsInOrderAndNoTrailingSeparator) {
    EXPECT_EQ(encode("just text", {}), "just text");
    EXPECT_EQ(encode("", {}), "");
    // The end 0.4 of " ka" reappears as the start of " lo", and the last end closes the string
    // with no separator after it.
    EXPECT_EQ(encode(" ka lo", {{" ka", 0.16, 0.4}, {" lo", 0.4, 2.8000000000000003}}),
              " ka lo\x1E ka\x1F"
              "0.16\x1F"
              "0.4\x1E lo\x1F"
              "0.4\x1F"
              "2.8000000000000003");
    // Other characters pass as they are, the separators of a second kind as well.
    EXPECT_EQ(encode("\xF0\x9F\x8E\xA4\x1E\x1E", {{"\"\\", 1, 2}}),
              "\xF0\x9F\x8E\xA4  \x1E\"\\\x1F"
              "1.0\x1F"
              "2.0");
}

TEST(Encode, AnEngineResult) {
    canorus::ASRResult result;
    result.text = "kako";
    result.confidence = 0.9f;
    // tokenTimings is unset, so only the transcript is written, and the confidence never appears.
    EXPECT_EQ(encode(result), "kako");  // no timings: the transcript alone
    // Only each timing's token text, start and end reach the output; the other values are dropped.
    result.tokenTimings = std::vector<canorus::TokenTiming>{{" ka", 200, 0.16, 0.32, 0.99f},
                                                            {"ko", 3576, 0.48, 0.56, 0.98f}};
    EXPECT_EQ(encode(result),
              "kako\x1E ka\x1F"
              "0.16\x1F"
              "0.32\x1E"
              "ko\x1F"
              "0.48\x1F"
              "0.56");
}

TEST(Encode, AnEmptyResultIsALoneNulInAOneByteBuffer) {
    char buffer[1] = {'#'};
    // With capacity 1, the empty text plus its NUL fits exactly, so the call returns the length 0.
    EXPECT_EQ(jni::write(encode("", {}), buffer, 1), 0);
    EXPECT_EQ(buffer[0], '\0');
}

}  // namespace
}  // namespace tessel::speech
