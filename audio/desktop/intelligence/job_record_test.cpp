/*
 * Checks jobRecordJson: a compact object with four members, in which well-formed text, control
 * bytes and NUL survive a parse back unchanged, and ill-formed UTF-8 comes out as U+FFFD.
 */
#include "audio/desktop/intelligence/job_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tessel::intelligence {
namespace {

TEST(JobRecord, IsOneCompactObjectOfFourMembers) {
    const std::optional<std::string> json = jobRecordJson({"hi", false, 0, ""});
    ASSERT_TRUE(json);
    // The members come in alphabetical order because nlohmann::json keeps object members in a
    // std::map by default.
    EXPECT_EQ(*json, R"({"done":false,"error":0,"message":"","text":"hi"})");
    EXPECT_EQ(*jobRecordJson({"", true, 9, "unknown request"}),
              R"({"done":true,"error":9,"message":"unknown request","text":""})");
}

// Every text reaches the JVM intact when it is well-formed, and as valid UTF-8 when it is not.
TEST(JobRecord, TextsAreEscapedAndIllFormedUtf8IsReplaced) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The length is given explicitly, because a plain literal would end at the NUL.
    const std::string nul("a\0b", 3);
    const Case cases[] = {
        {"😀 \"quoted\" back\\slash\nnext\ttab", "😀 \"quoted\" back\\slash\nnext\ttab"},
        {"bell\x07 and del\x7f", "bell\x07 and del\x7f"},
        {nul, nul},
        {"grüße, 日本", "grüße, 日本"},
        {"a\xff"
         "b",
         "a\uFFFD"
         "b"},
        {"lone \x80 continuation", "lone \uFFFD continuation"},
        {"cut \xe6\x97", "cut \uFFFD"},
        {"surrogate \xed\xa0\x80!", "surrogate \uFFFD"},
        {"overlong \xc0\xaf!", "overlong \uFFFD"},
    };
    for (const Case& c : cases) {
        // The same text goes in as both text and message, so the check at the end can prove both
        // are handled alike.
        const std::optional<std::string> json = jobRecordJson({c.in, true, 2, c.in});
        ASSERT_TRUE(json) << c.in;
        // Line breaks must be escaped, never written raw.
        EXPECT_EQ(json->find('\n'), std::string::npos) << "a raw line break in the record";
        const nlohmann::json parsed = nlohmann::json::parse(*json);  // throws on bad UTF-8
        const std::string text = parsed["text"];
        // Only the prefix is compared: after a replacement, what follows, such as the "!" after
        // the surrogate, is not fixed by these cases.
        EXPECT_EQ(text.substr(0, c.out.size()), c.out) << c.in;
        EXPECT_EQ(parsed["message"], parsed["text"]);
    }
}

}  // namespace
}  // namespace tessel::intelligence
