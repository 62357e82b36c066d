#include "audio/sync/base64.h"

#include <gtest/gtest.h>

namespace tessel::sync {
namespace {

Bytes bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

TEST(Base64, CodesTheRfcVectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(encodeBase64(bytes(plain)), coded);
        EXPECT_EQ(decodeBase64(coded), bytes(plain)) << coded;
    }
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[std::size_t(i)] = std::uint8_t(255 - i);
    EXPECT_EQ(decodeBase64(encodeBase64(all)), all);
    EXPECT_EQ(decodeBase64("+/+/"), (Bytes{0xFB, 0xFF, 0xBF}));

    // Larger than one encoding chunk (3 MiB), with a remainder: no seam, no stray NUL.
    Bytes large((3u << 20) * 2 + 1);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = std::uint8_t(i * 7 + i / 251);
    const auto text = encodeBase64(large);
    EXPECT_EQ(text.size(), (large.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(decodeBase64(text), large);
}

TEST(Base64, RefusesWhatThePlatformRefuses) {
    const char* invalid[] = {
        "Zg",        // not a multiple of four
        "Zg=",       //
        "Zg=a",      // padding before data
        "Z===",      // one data character cannot make a byte
        "====",      //
        "Zg==Zg==",  // padding inside
        "Zm9v====",  //
        "Zm9v\n",    // line break
        " Zm9v",     // white space
        "Zm 9v   ",  //
        "Zm-v",      // the URL-safe alphabet
        "Zm_v",      //
        "Zm9\x80",   // not ASCII
    };
    for (const char* text : invalid) EXPECT_EQ(decodeBase64(text), std::nullopt) << text;
    EXPECT_EQ(decodeBase64(std::string_view("Zm9\0", 4)), std::nullopt);
}

TEST(Base64, LeavesTheUnusedBitsOfTheLastCharacterUnchecked) {
    EXPECT_EQ(decodeBase64("Zh=="), bytes("f"));  // "Zg==" is the canonical form
    EXPECT_EQ(decodeBase64("Zm9="), bytes("fo"));
}

}  // namespace
}  // namespace tessel::sync
