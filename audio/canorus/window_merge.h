#pragma once
// Joining the token lists of overlapping windows: the overlap matched token by token (as one
// contiguous run, else as a longest common subsequence), the lists spliced along the matches
// without cutting words, a cut at the middle of the overlap when nothing matches, timestamps
// made non-decreasing and the seam's capitalised word duplicates dropped. None of it fails.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/canorus/asr_constants.h"
#include "audio/canorus/chunk_layout.h"
#include "audio/canorus/tdt_decoder.h"

namespace tessel::canorus {

// One match of the subsequence matcher (the length is always 1 here).
struct SequenceMatch {
    std::int64_t leftStartIndex = 0;
    std::int64_t rightStartIndex = 0;
    std::int64_t length = 1;
    bool operator==(const SequenceMatch&) const = default;
};

namespace SequenceMatcher {
// The matched pairs of one longest common subsequence, in increasing order; both sequences
// must be non-empty.
template <typename T, typename Matcher>
std::vector<SequenceMatch> findLongestCommonSubsequence(const std::vector<T>& left,
                                                        const std::vector<T>& right,
                                                        Matcher matcher) {
    const std::size_t n = left.size(), m = right.size();
    // One block for the whole table, row by row.
    std::vector<std::int64_t> table((n + 1) * (m + 1), 0);
    auto d = [&](std::size_t i, std::size_t j) -> std::int64_t& { return table[i * (m + 1) + j]; };
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j)
            d(i, j) = matcher(left[i - 1], right[j - 1]) ? d(i - 1, j - 1) + 1
                                                         : std::max(d(i - 1, j), d(i, j - 1));
    std::vector<SequenceMatch> matches;
    std::size_t i = n, j = m;
    while (i > 0 && j > 0) {
        if (matcher(left[i - 1], right[j - 1])) {
            matches.push_back({std::int64_t(i - 1), std::int64_t(j - 1), 1});
            if (i == 1 || j == 1) break;
            --i;
            --j;
        } else if (d(i, j - 1) < d(i - 1, j)) {
            --i;
        } else {
            --j;
        }
    }
    return {matches.rbegin(), matches.rend()};
}
}  // namespace SequenceMatcher

// Whether every Unicode scalar of a non-empty piece is punctuation or a symbol (the U+2581
// word marker is a symbol).
bool isPunctuationOnlyPiece(std::string_view piece);
// The piece under the full Unicode lower-case mapping.
std::string lowercasedPiece(std::string_view piece);

// Ids at which a list may be cut without splitting a word; none for an empty vocabulary.
using SpliceSafeIds = std::optional<std::set<std::int64_t>>;
// Ids whose pieces differ only in letter case, each to its group's canonical id.
using CaseVariantIds = std::optional<std::map<std::int64_t, std::int64_t>>;

// A token of an overlap with where it came from.
struct IndexedToken {
    std::int64_t index = 0;  // its position in its window's list
    TimedToken token;
    double start = 0;  // seconds
    double end = 0;
};

SpliceSafeIds spliceSafeTokenIds(const Vocabulary& vocabulary);
// Groups ids by the lower-case form of their piece; the canonical id of a group is the one
// whose piece is already lower case, else the smallest. None when no group has two ids.
CaseVariantIds caseVariantCanonicalIds(const Vocabulary& vocabulary);
// Splices left and right along the matched (overlapLeft, overlapRight) positions, taking the
// longer run between two matches and the seam word whole from one window.
std::vector<TimedToken> mergeUsingMatches(
    const std::vector<std::pair<std::size_t, std::size_t>>& matches,
    const std::vector<IndexedToken>& overlapLeft, const std::vector<IndexedToken>& overlapRight,
    const std::vector<TimedToken>& left, const std::vector<TimedToken>& right,
    const SpliceSafeIds& spliceSafeTokenIds);
// The last position at or before `endingAt` whose token is splice-safe.
std::optional<std::size_t> wordInitialIndex(const std::vector<TimedToken>& tokens,
                                            std::size_t endingAt,
                                            const std::set<std::int64_t>& safeIds);
// Removes the list's last word (from its last splice-safe token on); false when it has
// no splice-safe token.
bool popSeamWord(std::vector<TimedToken>& tokens, const std::set<std::int64_t>& safeIds);
// Raises every timestamp to at least its predecessor's.
std::vector<TimedToken> enforceMonotonicTimestamps(std::vector<TimedToken> tokens);

// The two merge steps that depend on how far the windows overlap.
struct WindowMerge {
    double overlapSeconds = defaultOverlapSeconds;

    // Left and right joined across their overlap.
    std::vector<TimedToken> mergeChunks(const std::vector<TimedToken>& left,
                                        const std::vector<TimedToken>& right,
                                        const SpliceSafeIds& spliceSafeTokenIds,
                                        const CaseVariantIds& caseVariantIds) const;
    // Drops the capitalised copy of a word that the seam repeated in other case within the
    // overlap, unless a sentence ended in between.
    std::vector<TimedToken> collapseSeamWordDuplicates(const std::vector<TimedToken>& tokens,
                                                       const Vocabulary& vocabulary) const;
};

}  // namespace tessel::canorus
