/*
 * Tests NLTagger through the helper tags, which turns each reported token into a Tagged pair of
 * its tag text and the slice of the tagger's own string it covers, so one vector comparison checks
 * both the tags and the token bounds. The cases cover joined and separate name words, the omit
 * options, a possessive ending split off a name, and the limits set by range, unit and scheme.
 */
#include "platform/naturallanguage/tagger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace naturallanguage {
namespace {

// Drops whitespace and punctuation tokens, so only word tokens and those tagged Other can be
// reported.
constexpr NLTaggerOptions kOmitBlanks = NLTaggerOmitPunctuation | NLTaggerOmitWhitespace;

struct Tagged {
    std::string tag;
    std::u16string text;
    bool operator==(const Tagged&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Tagged& t) {
    // Narrows each UTF-16 unit to a char, which prints the ASCII texts of these tests unchanged.
    return out << t.tag << ":" << std::string(t.text.begin(), t.text.end());
}

// The default range {0, 1000} reaches past every test text and is clipped to it, so by default the
// whole string is tagged; the block ignores stop, so every token is collected.
std::vector<Tagged> tags(const NLTagger& tagger, NLTaggerOptions options,
                         NLTagScheme scheme = NLTagScheme::nameType, NSRange range = {0, 1000}) {
    std::vector<Tagged> out;
    tagger.enumerateTagsInRange(
        range, NLTokenUnit::word, scheme, options, [&](std::optional<NLTag> tag, NSRange r, bool*) {
            // A tag of none, given for a scheme the tagger was not made with, is recorded as the
            // text "none".
            out.push_back({tag ? std::string(*tag) : "none",
                           tagger.string().substr(std::size_t(r.location), std::size_t(r.length))});
        });
    return out;
}

// With JoinNames the name is one token from "Maria" to "Silva"; without it each word, including
// the particle "da", is tagged on its own; without the omit options the comma and spaces come back
// as tokens of their own.
TEST(TaggerTest, JoinNamesMakesOneTokenOfANameAndTheOmitOptionsDropBlanks) {
    NLTagger tagger({NLTagScheme::nameType});
    tagger.setString(u"Ask Maria da Silva, now.");
    EXPECT_EQ(
        tags(tagger, kOmitBlanks | NLTaggerJoinNames),
        (std::vector<Tagged>{
            {"OtherWord", u"Ask"}, {"PersonalName", u"Maria da Silva"}, {"OtherWord", u"now"}}));
    EXPECT_EQ(tags(tagger, kOmitBlanks), (std::vector<Tagged>{{"OtherWord", u"Ask"},
                                                              {"PersonalName", u"Maria"},
                                                              {"PersonalName", u"da"},
                                                              {"PersonalName", u"Silva"},
                                                              {"OtherWord", u"now"}}));
    EXPECT_EQ(tags(tagger, NLTaggerJoinNames),
              (std::vector<Tagged>{{"OtherWord", u"Ask"},
                                   {"Whitespace", u" "},
                                   {"PersonalName", u"Maria da Silva"},
                                   {"Punctuation", u","},
                                   {"Whitespace", u" "},
                                   {"OtherWord", u"now"},
                                   {"Punctuation", u"."}}));
}

// "Connor's" is one word token whose end lies past the name, so the tagger reports the name up to
// "Connor" and the rest, "'s", as an OtherWord.
TEST(TaggerTest, PossessiveEndingIsAWordOfItsOwn) {
    NLTagger tagger({NLTagScheme::nameType});
    tagger.setString(u"It is Sarah Connor's car");
    EXPECT_EQ(tags(tagger, kOmitBlanks | NLTaggerJoinNames),
              (std::vector<Tagged>{{"OtherWord", u"It"},
                                   {"OtherWord", u"is"},
                                   {"PersonalName", u"Sarah Connor"},
                                   {"OtherWord", u"'s"},
                                   {"OtherWord", u"car"}}));
}

TEST(TaggerTest, RangeUnitAndSchemeLimitWhatIsReported) {
    NLTagger tagger({NLTagScheme::nameType});
    tagger.setString(u"Ask Maria now");
    // The range {4, 5} ends at 4 + min(5, 13 - 4) = 9; only tokens starting in 4..8 count, so
    // "Maria" (4..9) is reported and the space at 9 is not.
    EXPECT_EQ(tags(tagger, kOmitBlanks, NLTagScheme::nameType, {4, 5}),
              (std::vector<Tagged>{{"PersonalName", u"Maria"}}));
    // A location of NSNotFound makes the call report nothing.
    EXPECT_TRUE(
        tags(tagger, kOmitBlanks, NLTagScheme::nameType, {foundation::NSNotFound, 3}).empty());

    std::vector<NSRange> sentences;
    // Any unit other than word enumerates nothing, so the block is never called.
    tagger.enumerateTagsInRange(
        {0, 13}, NLTokenUnit::sentence, NLTagScheme::nameType, 0,
        [&](std::optional<NLTag>, NSRange r, bool*) { sentences.push_back(r); });
    EXPECT_TRUE(sentences.empty());

    // A tagger made with no schemes still reports each token, but with no tag.
    NLTagger schemeless({});
    schemeless.setString(u"Ask Maria");
    EXPECT_EQ(tags(schemeless, kOmitBlanks),
              (std::vector<Tagged>{{"none", u"Ask"}, {"none", u"Maria"}}));
}

}  // namespace
}  // namespace naturallanguage
