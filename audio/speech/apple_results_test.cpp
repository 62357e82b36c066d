/*
 * Checks joinResults on results built from ordered pieces: how spaces are inserted and handed to
 * tokens, which runs become tokens, and how the confidence mean counts timed and untimed runs.
 */
#include "audio/speech/apple_results.h"

#include <gtest/gtest.h>

namespace tessel::speech {
namespace {

using ::speech::AttributedRun;
using ::speech::CMTime;
using ::speech::CMTimeRange;
using Result = ::speech::SpeechTranscriber::Result;

// One piece of a result: its text, an optional confidence, and whether it gets a time range.
struct RunSpec {
    std::string text;
    std::optional<double> confidence;
    bool timed = true;
};

// A result whose runs are the pieces in order; timed run i spans [i, i + 0.5) seconds.
Result result(const std::vector<RunSpec>& runs) {
    Result r;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        AttributedRun run;
        // begin and end are byte offsets into the characters appended so far, so the runs tile the
        // result's text.
        run.begin = r.text.characters.size();
        r.text.characters += runs[i].text;
        run.end = r.text.characters.size();
        run.confidence = runs[i].confidence;
        if (runs[i].timed)
            run.timeRange = CMTimeRange{CMTime{std::int64_t(i) * 2, 2}, CMTime{1, 2}};
        r.text.runs.push_back(run);
    }
    return r;
}

TEST(JoinResults, SpacesTranscriptsTokensAndConfidence) {
    struct Case {
        const char* name;
        std::vector<Result> results;
        std::string transcript;
        std::vector<std::string> tokens;
        double confidence;
    };
    // In "untimed runs", only "!" is timed, so it takes its result's pending space and becomes "
    // !", while the mean counts all three confidences: (1.0 + 0.5 + 0.0) / 3 = 0.5. In "no space
    // while empty", the empty run still becomes an empty token.
    const Case cases[] = {
        {"two words",
         {result({{"Hello", 0.8}}), result({{"world", 0.6}})},
         "Hello world",
         {"Hello", " world"},
         0.7},
        {"a leading space is kept, none added",
         {result({{"Hello", {}}}), result({{" world", {}}})},
         "Hello world",
         {"Hello", " world"},
         0},
        {"a line break counts as white space",
         {result({{"one", {}}}), result({{"\u2028two", {}}})},
         "one\u2028two",
         {"one", "\u2028two"},
         0},
        {"no space while the transcript is empty",
         {result({}), result({{"", {}}}), result({{"first", {}}}), result({{"second", {}}})},
         "first second",
         {"", "first", " second"},
         0},
        {"untimed runs add text, no tokens, and still count",
         {result({{"Hi", 1.0, false}}), result({{"there", 0.5, false}, {"!", 0.0}})},
         "Hi there!",
         {" !"},
         0.5},
        {"the pending space goes to the first timed run only",
         {result({{"a", {}}}), result({{"b", {}, false}, {"c", {}}, {"d", {}}})},
         "a bcd",
         {"a", " c", "d"},
         0},
        {"a pending space nobody took is dropped",
         {result({{"a", {}}}), result({{"b", {}, false}}), result({{" c", {}}})},
         "a b c",
         {"a", " c"},
         0},
        {"nothing", {}, "", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JoinedResults joined = joinResults(c.results);
        EXPECT_EQ(joined.transcript, c.transcript);
        std::vector<std::string> texts;
        for (const TokenRecord& token : joined.tokens) texts.push_back(token.text);
        EXPECT_EQ(texts, c.tokens);
        EXPECT_DOUBLE_EQ(joined.confidence, c.confidence);
    }
}

TEST(JoinResults, TokensTakeTheirRunsTimeRangeInSeconds) {
    Result r = result({{"x", {}}, {"y", {}}});
    // The second run starts at 48000 / 48000 = 1.0 s and lasts 12000 / 48000 = 0.25 s, so its
    // token ends at 1.25.
    r.text.runs[1].timeRange = CMTimeRange{CMTime{48000, 48000}, CMTime{12000, 48000}};
    const JoinedResults joined = joinResults({r});
    ASSERT_EQ(joined.tokens.size(), 2u);
    EXPECT_EQ(joined.tokens[0].start, 0.0);
    EXPECT_EQ(joined.tokens[0].end, 0.5);
    EXPECT_EQ(joined.tokens[1].start, 1.0);
    EXPECT_EQ(joined.tokens[1].end, 1.25);
}

}  // namespace
}  // namespace tessel::speech
