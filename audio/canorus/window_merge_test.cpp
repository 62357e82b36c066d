// The window merge on exact token lists.

#include <gtest/gtest.h>

#include "audio/canorus/window_merge.h"

namespace {

using namespace tessel::canorus;
using Tokens = std::vector<TimedToken>;

// 1 "▁the", 2 "▁cat", 3 "s", 4 "▁sat", 5 ".", 6 "▁The", 7 "▁on", 8 "▁mat", 9 "ting".
const Vocabulary vocabulary = {{1, "\u2581the"}, {2, "\u2581cat"}, {3, "s"},
                               {4, "\u2581sat"}, {5, "."},         {6, "\u2581The"},
                               {7, "\u2581on"},  {8, "\u2581mat"}, {9, "ting"}};

TimedToken at(std::int64_t id, std::int64_t frame, float confidence = 0.9f) {
    return {id, frame, confidence, 1};
}

class Merge : public ::testing::Test {
protected:
    WindowMerge windowMerge;
    SpliceSafeIds safe = spliceSafeTokenIds(vocabulary);
    CaseVariantIds variants = caseVariantCanonicalIds(vocabulary);
    Tokens merge(const Tokens& left, const Tokens& right) const {
        return windowMerge.mergeChunks(left, right, safe, variants);
    }
};

TEST_F(Merge, TablesOfTheVocabulary) {
    EXPECT_EQ(safe, (std::set<std::int64_t>{1, 2, 4, 5, 6, 7, 8}));
    EXPECT_EQ(variants, (std::map<std::int64_t, std::int64_t>{{1, 1}, {6, 1}}));
    EXPECT_EQ(spliceSafeTokenIds({}), std::nullopt);
    EXPECT_EQ(caseVariantCanonicalIds({{1, "a"}, {2, "b"}}), std::nullopt);
    // No lower-case member: the smallest id is canonical.
    EXPECT_EQ(caseVariantCanonicalIds({{4, "Ab"}, {3, "AB"}}),
              (std::map<std::int64_t, std::int64_t>{{3, 3}, {4, 3}}));
}

TEST_F(Merge, EmptyAndDisjointLists) {
    const Tokens some = {at(1, 10), at(2, 20)};
    EXPECT_EQ(merge(some, {}), some);
    EXPECT_EQ(merge({}, some), some);
    EXPECT_EQ(merge({}, {}), Tokens{});
    // Left ends at 10.0 s (frame 124 + 0.08 s), right starts at 10.0 s: joined as they are.
    EXPECT_EQ(merge({at(1, 100), at(2, 124)}, {at(4, 125), at(8, 130)}),
              (Tokens{at(1, 100), at(2, 124), at(4, 125), at(8, 130)}));
    // Merging pieces of nothing never reads out of range.
    EXPECT_EQ(mergeUsingMatches({}, {}, {}, some, {}, safe), some);
    Tokens none;
    EXPECT_FALSE(popSeamWord(none, *safe));
    EXPECT_EQ(wordInitialIndex({}, 3, *safe), std::nullopt);
}

TEST_F(Merge, AContiguousRunKeepsTheLeftCopies) {
    const Tokens left = {at(8, 80), at(1, 100), at(2, 103), at(3, 105), at(4, 108), at(7, 110)};
    const Tokens right = {at(1, 100, 0.5f), at(2, 103, 0.5f), at(3, 105, 0.5f),
                          at(4, 108, 0.5f), at(7, 110, 0.5f), at(8, 115, 0.5f)};
    Tokens expected = left;
    expected.push_back(at(8, 115, 0.5f));
    EXPECT_EQ(merge(left, right), expected);
}

TEST_F(Merge, TheFirstLongestRunWinsAndAShortOneGivesWayToTheSubsequence) {
    // Two runs of two ("▁the ▁cat" at 100 and at 106): the first found is spliced, and the
    // right goes on after it.
    EXPECT_EQ(merge({at(1, 100), at(2, 102), at(4, 104), at(1, 106), at(2, 108)},
                    {at(1, 105, 0.5f), at(2, 107, 0.5f), at(7, 120, 0.5f)}),
              (Tokens{at(1, 100), at(2, 102), at(7, 120, 0.5f)}));
    // Four left overlap tokens need a run of two; single matches go to the subsequence, which
    // keeps the left token between them and the right tail after the last one.
    EXPECT_EQ(merge({at(1, 100), at(4, 102), at(2, 104), at(8, 106)},
                    {at(1, 100, 0.5f), at(7, 102, 0.5f), at(2, 104, 0.5f), at(7, 110, 0.5f)}),
              (Tokens{at(1, 100), at(4, 102), at(2, 104), at(7, 110, 0.5f)}));
}

TEST_F(Merge, CaseVariantsMatchWithinTheTolerance) {
    const Tokens left = {at(4, 50), at(1, 100), at(2, 110)};
    // "▁The" 0.4 s after "▁the" is the same token: a run of two, continued by the right.
    EXPECT_EQ(merge(left, {at(4, 50, 0.5f), at(6, 105, 0.5f), at(8, 120, 0.5f)}),
              (Tokens{at(4, 50), at(1, 100), at(8, 120, 0.5f)}));
    // 1.04 s apart it is not: the run ends after "▁sat" and the right goes on from there.
    EXPECT_EQ(merge(left, {at(4, 50, 0.5f), at(6, 113, 0.5f), at(8, 120, 0.5f)}),
              (Tokens{at(4, 50), at(6, 113, 0.5f), at(8, 120, 0.5f)}));
}

TEST_F(Merge, BetweenMatchesTheLongerRunWins) {
    auto indexed = [](const Tokens& tokens) {
        std::vector<IndexedToken> list;
        for (std::size_t i = 0; i < tokens.size(); ++i)
            list.push_back({std::int64_t(i), tokens[i], double(tokens[i].timestamp) * 0.08,
                            double(tokens[i].timestamp) * 0.08 + 0.08});
        return list;
    };
    const Tokens left = {at(1, 10), at(7, 12), at(8, 20)};
    const Tokens right = {at(1, 10, 0.5f), at(4, 11, 0.5f), at(3, 12, 0.5f), at(5, 13, 0.5f),
                          at(8, 20, 0.5f)};
    EXPECT_EQ(mergeUsingMatches({{0, 0}, {2, 4}}, indexed(left), indexed(right), left, right, safe),
              (Tokens{at(1, 10), at(4, 11, 0.5f), at(3, 12, 0.5f), at(5, 13, 0.5f), at(8, 20)}));
    const Tokens oneRight = {at(1, 10, 0.5f), at(4, 11, 0.5f), at(8, 20, 0.5f)};
    EXPECT_EQ(
        mergeUsingMatches({{0, 0}, {2, 2}}, indexed(left), indexed(oneRight), left, oneRight, safe),
        left);
    // After the last match the right list continues a word ("ting"): the seam word is taken
    // whole from the right.
    const Tokens cut = {at(1, 10), at(2, 20), at(3, 22)};
    const Tokens whole = {at(1, 10, 0.5f), at(2, 20, 0.5f), at(9, 23, 0.5f), at(4, 30, 0.5f)};
    EXPECT_EQ(mergeUsingMatches({{0, 0}, {1, 1}}, indexed(cut), indexed(whole), cut, whole, safe),
              (Tokens{at(1, 10), at(2, 20, 0.5f), at(9, 23, 0.5f), at(4, 30, 0.5f)}));
}

TEST_F(Merge, TheMidpointCutMovesToWordStarts) {
    // Left ends at 10.08 s, right starts at 8.0 s, one left token after 6.0 s: cut at 9.04 s.
    const Tokens left = {at(1, 10), at(2, 20), at(4, 125)};
    EXPECT_EQ(merge(left, {at(9, 100), at(3, 112), at(2, 114), at(8, 120)}),
              (Tokens{at(1, 10), at(2, 20), at(2, 114), at(8, 120)}));
    EXPECT_EQ(merge(left, {at(9, 100), at(3, 114), at(8, 120)}),
              (Tokens{at(1, 10), at(2, 20), at(8, 120)}));
}

TEST_F(Merge, SubsequenceAndMonotonicTimestamps) {
    const std::vector<int> a = {1, 2, 3, 4}, b = {2, 4, 5};
    EXPECT_EQ(SequenceMatcher::findLongestCommonSubsequence(a, b, std::equal_to<int>()),
              (std::vector<SequenceMatch>{{1, 0, 1}, {3, 1, 1}}));
    const Tokens raised = enforceMonotonicTimestamps({at(1, 5), at(2, 3), at(3, 4), at(4, 9)});
    std::vector<std::int64_t> frames;
    for (const TimedToken& token : raised) frames.push_back(token.timestamp);
    EXPECT_EQ(frames, (std::vector<std::int64_t>{5, 5, 5, 9}));
}

TEST_F(Merge, SeamWordDuplicates) {
    struct Case {
        const char* name;
        Tokens in, out;
    };
    const Case cases[] = {
        {"the capitalised copy goes",
         {at(6, 100), at(1, 110), at(2, 115)},
         {at(1, 110), at(2, 115)}},
        {"also when it comes second",
         {at(1, 100), at(6, 110), at(2, 115)},
         {at(1, 100), at(2, 115)}},
        {"a sentence end keeps both",
         {at(6, 100), at(5, 101), at(1, 110)},
         {at(6, 100), at(5, 101), at(1, 110)}},
        {"26 frames apart keeps both", {at(6, 100), at(1, 126)}, {at(6, 100), at(1, 126)}},
        {"an exact repeat keeps both", {at(1, 100), at(1, 110)}, {at(1, 100), at(1, 110)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowMerge.collapseSeamWordDuplicates(c.in, vocabulary), c.out);
    }
    EXPECT_EQ(windowMerge.collapseSeamWordDuplicates({at(6, 100), at(1, 110)}, {}),
              (Tokens{at(6, 100), at(1, 110)}));
}

}  // namespace
