// Joining the token lists of overlapping windows: contiguous-run and subsequence matching of
// the overlap, splicing without cutting words, the midpoint cut, monotonic timestamps and the
// seam's capitalised word duplicates.

#include "audio/canorus/window_merge.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tessel::canorus {
namespace {

// frameSeconds turns a token's frame timestamp into seconds; throughout the merge each token is
// treated as covering exactly one frame from that start.
constexpr double frameSeconds = ASRConstants::secondsPerEncoderFrame;
constexpr std::string_view wordMarker = ASRConstants::sentencePieceWordBoundary;

// Decodes UTF-8 into code points; U8_NEXT yields a negative value for an ill-formed sequence,
// which is stored as U+FFFD so later category tests still get a valid scalar.
std::vector<UChar32> scalars(std::string_view text) {
    std::vector<UChar32> result;
    std::int32_t i = 0;
    const std::int32_t length = std::int32_t(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        result.push_back(c < 0 ? 0xFFFD : c);
    }
    return result;
}

// True for any general category in the P (punctuation) or S (symbol) groups, so "?", "," or "$"
// count while letters, digits and white space do not.
bool isPunctuationOrSymbol(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// A piece starts a word only when it begins with the word-boundary marker or an ASCII space; other
// white space does not count.
bool startsWord(std::string_view piece) {
    return piece.starts_with(wordMarker) || piece.starts_with(" ");
}

// With no set (nullopt) nothing is splice-safe, which turns off every word-aware adjustment that
// relies on this test.
bool isSpliceSafe(const SpliceSafeIds& safe, std::int64_t id) {
    return safe && safe->count(id) > 0;
}

// Cuts both lists at the middle of their overlap, each cut moved forward to a splice-safe
// token.
std::vector<TimedToken> mergeByMidpoint(const std::vector<TimedToken>& left,
                                        const std::vector<TimedToken>& right, double leftEndTime,
                                        double rightStartTime, double frameDuration,
                                        const SpliceSafeIds& safe) {
    // The cut is the middle of the shared span: if left ends at 10.0 s and right starts at 8.0 s,
    // tokens before 9.0 s come from left and those from 9.0 s on from right.
    const double cut = (leftEndTime + rightStartTime) / 2;
    auto firstAtOrAfter = [&](const std::vector<TimedToken>& tokens) {
        std::size_t i = 0;
        while (i < tokens.size() && double(tokens[i].timestamp) * frameDuration < cut) ++i;
        return i;
    };
    std::size_t i = firstAtOrAfter(left), j = firstAtOrAfter(right);
    // Left's cut moves forward over the rest of a word only when it falls inside left (i = 0 keeps
    // nothing); with no later splice-safe token i reaches left.size() and all of left is kept.
    // Right's cut moves only when a later word start exists, otherwise right starts at the plain
    // midpoint.
    if (safe) {
        if (i > 0 && i < left.size())
            while (i < left.size() && !isSpliceSafe(safe, left[i].token)) ++i;
        if (j < right.size()) {
            std::size_t k = j;
            while (k < right.size() && !isSpliceSafe(safe, right[k].token)) ++k;
            if (k < right.size()) j = k;
        }
    }
    // Left's tokens before i, then right's from j on; which tokens near the cut survive depends
    // only on these two indices.
    std::vector<TimedToken> result(left.begin(), left.begin() + std::ptrdiff_t(i));
    result.insert(result.end(), right.begin() + std::ptrdiff_t(j), right.end());
    return result;
}

// Two copies of a token match when they start within half the overlap of each other.
constexpr double matchToleranceShareOfOverlap = 0.5;

// A contiguous run is trusted when it pairs at least half of the left overlap's tokens; a left
// overlap of two or three tokens needs a single pair.
std::size_t minimumRunLength(std::size_t overlapLeftCount) {
    // Floor of half the count, with counts below three treated as three: 2 or 3 overlap tokens
    // need 1 pair, 4 or 5 need 2, 10 need 5.
    constexpr std::size_t fewestCountedTokens = 3;
    return std::max(overlapLeftCount, fewestCountedTokens) / 2;
}

// The characters after which a word ends a sentence, so that a capitalised repeat after it is
// a new sentence and no seam duplicate.
constexpr std::string_view sentenceEndings = ".?!:";

}  // namespace

bool isPunctuationOnlyPiece(std::string_view piece) {
    if (piece.empty()) return false;
    for (UChar32 c : scalars(piece))
        if (!isPunctuationOrSymbol(c)) return false;
    return true;
}

std::string lowercasedPiece(std::string_view piece) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), std::int32_t(piece.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// Returns nullopt for an empty vocabulary; otherwise the ids whose non-empty piece starts a word
// or holds only punctuation and symbols, the tokens before which a list may be cut without
// splitting a word.
SpliceSafeIds spliceSafeTokenIds(const Vocabulary& vocabulary) {
    if (vocabulary.empty()) return std::nullopt;
    std::set<std::int64_t> ids;
    for (const auto& [id, piece] : vocabulary)
        if (!piece.empty() && (startsWord(piece) || isPunctuationOnlyPiece(piece))) ids.insert(id);
    return ids;
}

// Groups ids whose pieces lowercase (root locale) to the same text; each group of two or more maps
// every member to the smallest id whose piece already is that lowercase text, else to the smallest
// id. For {5:"The", 9:"the", 12:"THE"} all map to 9; single-member groups get no entry, and
// nullopt means no group had two.
CaseVariantIds caseVariantCanonicalIds(const Vocabulary& vocabulary) {
    if (vocabulary.empty()) return std::nullopt;
    std::map<std::string, std::vector<std::int64_t>> groups;
    for (const auto& [id, piece] : vocabulary) groups[lowercasedPiece(piece)].push_back(id);
    std::map<std::int64_t, std::int64_t> canonical;
    for (auto& [lower, ids] : groups) {
        if (ids.size() < 2) continue;
        std::sort(ids.begin(), ids.end());
        std::int64_t chosen = ids.front();
        for (std::int64_t id : ids)
            if (vocabulary.at(id) == lower) {
                chosen = id;
                break;
            }
        for (std::int64_t id : ids) canonical[id] = chosen;
    }
    if (canonical.empty()) return std::nullopt;
    return canonical;
}

std::vector<TimedToken> WindowMerge::mergeChunks(const std::vector<TimedToken>& left,
                                                 const std::vector<TimedToken>& right,
                                                 const SpliceSafeIds& safe,
                                                 const CaseVariantIds& variants) const {
    // An empty side gives the other list unchanged.
    if (left.empty()) return right;
    if (right.empty()) return left;
    // leftEndTime is the end of left's last frame; when it does not pass right's first start the
    // windows share no time and the lists are simply concatenated.
    const double leftEndTime = double(left.back().timestamp) * frameSeconds + frameSeconds;
    const double rightStartTime = double(right.front().timestamp) * frameSeconds;
    if (leftEndTime <= rightStartTime) {
        std::vector<TimedToken> joined = left;
        joined.insert(joined.end(), right.begin(), right.end());
        return joined;
    }

    std::vector<IndexedToken> overlapLeft, overlapRight;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double start = double(left[i].timestamp) * frameSeconds;
        // The overlap zones are widened by overlapSeconds: left tokens whose frame ends after
        // rightStartTime minus overlapSeconds, right tokens starting before leftEndTime plus
        // overlapSeconds; each keeps its index into its full list.
        if (start + frameSeconds > rightStartTime - overlapSeconds)
            overlapLeft.push_back({std::int64_t(i), left[i], start, start + frameSeconds});
    }
    for (std::size_t j = 0; j < right.size(); ++j) {
        const double start = double(right[j].timestamp) * frameSeconds;
        if (start < leftEndTime + overlapSeconds)
            overlapRight.push_back({std::int64_t(j), right[j], start, start + frameSeconds});
    }
    // With fewer than two tokens on either side there is too little to match, so the midpoint cut
    // decides.
    if (overlapLeft.size() < 2 || overlapRight.size() < 2)
        return mergeByMidpoint(left, right, leftEndTime, rightStartTime, frameSeconds, safe);

    const double tolerance = overlapSeconds * matchToleranceShareOfOverlap;
    // The time test comes first: most pairs of the quadratic passes fail it, and it spares
    // them the case-variant look-ups.
    auto matches = [&](const IndexedToken& a, const IndexedToken& b) {
        // Tokens match when their starts lie less than tolerance apart and they share an id or,
        // through variants, a canonical id; an id without a variant entry matches only itself.
        if (!(std::abs(a.start - b.start) < tolerance)) return false;
        if (a.token.token == b.token.token) return true;
        if (!variants) return false;
        auto x = variants->find(a.token.token), y = variants->find(b.token.token);
        return x != variants->end() && y != variants->end() && x->second == y->second;
    };

    // The longest run is measured first and its pairs listed once, so the quadratic scan
    // allocates nothing.
    std::size_t bestLeft = 0, bestRight = 0, bestLength = 0;
    // Every start pair (i, j) is extended while tokens keep matching; only a strictly longer run
    // replaces the best, so among equal lengths the earliest i, then the earliest j, wins.
    for (std::size_t i = 0; i < overlapLeft.size(); ++i)
        for (std::size_t j = 0; j < overlapRight.size(); ++j) {
            std::size_t length = 0;
            while (i + length < overlapLeft.size() && j + length < overlapRight.size() &&
                   matches(overlapLeft[i + length], overlapRight[j + length]))
                ++length;
            if (length > bestLength) {
                bestLeft = i;
                bestRight = j;
                bestLength = length;
            }
        }
    // A run shorter than minimumRunLength falls through to the subsequence search, which may pair
    // tokens that are not adjacent; if that pairs none either, the midpoint cut is used.
    if (bestLength > 0 && bestLength >= minimumRunLength(overlapLeft.size())) {
        std::vector<std::pair<std::size_t, std::size_t>> run;
        for (std::size_t k = 0; k < bestLength; ++k) run.emplace_back(bestLeft + k, bestRight + k);
        return mergeUsingMatches(run, overlapLeft, overlapRight, left, right, safe);
    }

    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (const SequenceMatch& match :
         SequenceMatcher::findLongestCommonSubsequence(overlapLeft, overlapRight, matches))
        pairs.emplace_back(std::size_t(match.leftStartIndex), std::size_t(match.rightStartIndex));
    if (pairs.empty())
        return mergeByMidpoint(left, right, leftEndTime, rightStartTime, frameSeconds, safe);
    return mergeUsingMatches(pairs, overlapLeft, overlapRight, left, right, safe);
}

std::vector<TimedToken> mergeUsingMatches(
    const std::vector<std::pair<std::size_t, std::size_t>>& matches,
    const std::vector<IndexedToken>& overlapLeft, const std::vector<IndexedToken>& overlapRight,
    const std::vector<TimedToken>& left, const std::vector<TimedToken>& right,
    const SpliceSafeIds& safe) {
    if (matches.empty()) return left;  // callers pass at least one match
    // p and q turn a match's overlap positions back into indices of the full left and right lists.
    auto p = [&](std::size_t k) { return std::size_t(overlapLeft[matches[k].first].index); };
    auto q = [&](std::size_t k) { return std::size_t(overlapRight[matches[k].second].index); };
    const std::size_t n = matches.size();

    // Everything of left before the first match is kept, and at each match left's copy of the
    // token is the one emitted.
    std::vector<TimedToken> result(left.begin(), left.begin() + std::ptrdiff_t(p(0)));
    for (std::size_t k = 0; k < n; ++k) {
        result.push_back(left[p(k)]);
        if (k + 1 == n) break;
        // Between two matches the side with more unmatched tokens wins: with 1 left token and 2
        // right tokens between them, right's 2 are inserted. A pair whose indices do not increase
        // counts as an empty gap.
        const std::size_t leftRun = p(k + 1) > p(k) ? p(k + 1) - p(k) - 1 : 0;
        const std::size_t rightRun = q(k + 1) > q(k) ? q(k + 1) - q(k) - 1 : 0;
        if (rightRun > leftRun)
            result.insert(result.end(), right.begin() + std::ptrdiff_t(q(k) + 1),
                          right.begin() + std::ptrdiff_t(q(k + 1)));
        else
            result.insert(result.end(), left.begin() + std::ptrdiff_t(p(k) + 1),
                          left.begin() + std::ptrdiff_t(p(k) + 1 + leftRun));
    }

    // a is the first right token after the last match; when right has none the result is complete.
    const std::size_t a = q(n - 1) + 1;
    if (a >= right.size()) return result;
    // Without a safe set, or when right[a] starts a word, the rest of right is appended as is.
    if (!safe || safe->count(right[a].token) > 0) {
        result.insert(result.end(), right.begin() + std::ptrdiff_t(a), right.end());
        return result;
    }
    // right[a] continues a word that began at or before the last match.
    if (auto w = wordInitialIndex(right, q(n - 1), *safe); w && popSeamWord(result, *safe)) {
        result.insert(result.end(), right.begin() + std::ptrdiff_t(*w), right.end());
        return result;
    }
    // Otherwise left finishes its own word up to its next splice-safe token, and right resumes at
    // its next word start, or at a when it has none.
    for (std::size_t i = p(n - 1) + 1; i < left.size() && safe->count(left[i].token) == 0; ++i)
        result.push_back(left[i]);
    std::size_t from = a;
    while (from < right.size() && safe->count(right[from].token) == 0) ++from;
    if (from == right.size()) from = a;
    result.insert(result.end(), right.begin() + std::ptrdiff_t(from), right.end());
    return result;
}

std::optional<std::size_t> wordInitialIndex(const std::vector<TimedToken>& tokens,
                                            std::size_t endingAt,
                                            const std::set<std::int64_t>& safeIds) {
    if (tokens.empty()) return std::nullopt;
    // Searches backward from min(endingAt, last index), inclusive, for a splice-safe token;
    // nullopt for an empty list or when none exists down to index 0.
    for (std::size_t i = std::min(endingAt, tokens.size() - 1) + 1; i-- > 0;)
        if (safeIds.count(tokens[i].token) > 0) return i;
    return std::nullopt;
}

bool popSeamWord(std::vector<TimedToken>& tokens, const std::set<std::int64_t>& safeIds) {
    if (tokens.empty()) return false;
    // Removes the last word, from its last splice-safe token to the end; returns false and leaves
    // tokens unchanged when there is no such token.
    auto start = wordInitialIndex(tokens, tokens.size() - 1, safeIds);
    if (!start) return false;
    tokens.erase(tokens.begin() + std::ptrdiff_t(*start), tokens.end());
    return true;
}

std::vector<TimedToken> enforceMonotonicTimestamps(std::vector<TimedToken> tokens) {
    // Each timestamp is raised to at least its predecessor's and never lowered: 5, 3, 7 becomes 5,
    // 5, 7.
    for (std::size_t i = 1; i < tokens.size(); ++i)
        tokens[i].timestamp = std::max(tokens[i].timestamp, tokens[i - 1].timestamp);
    return tokens;
}

std::vector<TimedToken> WindowMerge::collapseSeamWordDuplicates(
    const std::vector<TimedToken>& tokens, const Vocabulary& vocabulary) const {
    if (vocabulary.empty() || tokens.size() < 2) return tokens;
    // maxGap is the overlap in encoder frames, rounded to the nearest whole frame; words starting
    // further apart than that are never treated as duplicates.
    const std::int64_t maxGap = std::int64_t(std::round(overlapSeconds / frameSeconds));

    struct Word {
        std::vector<TimedToken> tokens;
        std::string core;
        std::int64_t startTimestamp = 0;
        bool endsSentence = false;
    };
    auto pieceOf = [&](std::int64_t id) -> std::string {
        auto found = vocabulary.find(id);
        return found == vocabulary.end() ? std::string() : found->second;
    };
    std::vector<Word> words;
    std::vector<std::string> texts;
    // The first token always opens a word, as does each piece starting with the marker or an ASCII
    // space; an id missing from the vocabulary gets an empty piece and so joins the current word.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::string piece = pieceOf(tokens[i].token);
        if (i == 0 || startsWord(piece)) {
            words.push_back({{}, "", tokens[i].timestamp, false});
            texts.emplace_back();
        }
        words.back().tokens.push_back(tokens[i]);
        // The leading marker or space is stripped before the piece is added to the word's text.
        if (piece.starts_with(wordMarker))
            piece.erase(0, wordMarker.size());
        else if (piece.starts_with(" "))
            piece.erase(0, 1);
        texts.back() += piece;
    }
    // Each core is lowered once, not at each of the two comparisons it takes part in.
    std::vector<std::string> lowerCores(words.size());
    // The core is the text trimmed of punctuation and white space at both ends, so "Hello," and
    // "hello" share a lowered core; endsSentence looks only at the untrimmed text's last byte.
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::vector<UChar32> cs = scalars(texts[w]);
        auto trimmed = [](UChar32 c) { return u_ispunct(c) || u_isUWhiteSpace(c); };
        std::size_t from = 0, to = cs.size();
        while (from < to && trimmed(cs[from])) ++from;
        while (to > from && trimmed(cs[to - 1])) --to;
        icu::UnicodeString core;
        for (std::size_t k = from; k < to; ++k) core.append(cs[k]);
        core.toUTF8String(words[w].core);
        lowerCores[w] = lowercasedPiece(words[w].core);
        const std::string& text = texts[w];
        words[w].endsSentence =
            !text.empty() && sentenceEndings.find(text.back()) != std::string_view::npos;
    }

    std::vector<bool> kept(words.size(), true);
    std::optional<std::size_t> prev;
    // Each word is compared with the last word still kept (prev): a duplicate needs both cores
    // non-empty, differing only by case, the second starting with a letter, the first not ending a
    // sentence, and the second starting within maxGap frames.
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (!prev) {
            prev = w;
            continue;
        }
        const Word& a = words[*prev];
        const Word& b = words[w];
        const bool duplicate = !a.core.empty() && !b.core.empty() && a.core != b.core &&
                               lowerCores[*prev] == lowerCores[w] &&
                               u_isalpha(scalars(b.core).front()) && !a.endsSentence &&
                               b.startTimestamp - a.startTimestamp <= maxGap;
        if (!duplicate) {
            prev = w;
        } else if (lowerCores[w] != b.core) {
            kept[w] = false;
        } else {
            kept[*prev] = false;
            prev = w;
        }
    }
    // Kept words are re-emitted with their original tokens, so ids and timestamps pass through
    // untouched.
    std::vector<TimedToken> result;
    for (std::size_t w = 0; w < words.size(); ++w)
        if (kept[w]) result.insert(result.end(), words[w].tokens.begin(), words[w].tokens.end());
    return result;
}

}  // namespace tessel::canorus
