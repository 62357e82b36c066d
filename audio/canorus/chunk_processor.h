#pragma once
// `ChunkProcessor`: the long-audio path. It lays an input of more than one model window out in
// overlapping windows that start at quiet frame boundaries, decodes them as children of one
// task group on up to four recognisers sharing the caller's models, merges the windows' tokens
// across the seams, decodes gaps that the merge left in speech again, and builds the result.
//
// A value, never changed after construction. Its layout and merge operations are pure
// functions of its fields and the sample source; process() is the only one that runs tasks.
// The path takes no locks of its own: the dispatcher's state is touched only by the calling
// thread, and each window runs in its worker's decode context (AsrManager::serially).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audio/canorus/app_logger.h"
#include "audio/canorus/asr_constants.h"
#include "audio/canorus/asr_manager.h"
#include "audio/canorus/asr_models.h"
#include "audio/canorus/asr_result.h"
#include "audio/canorus/audio_sample_source.h"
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

class ChunkProcessor {
public:
    struct ChunkStartDecision {
        std::int64_t start = 0;        // where the window's own audio begins
        bool useWarmupPrefix = false;  // whether it gets the warm-up prefix
        bool operator==(const ChunkStartDecision&) const = default;
    };

    struct ChunkLayout {
        std::int64_t chunkSamples = 0;
        std::int64_t strideSamples = 0;
        std::int64_t melContextSamples = 0;
        std::int64_t warmupPrefixSamples = 0;
        bool operator==(const ChunkLayout&) const = default;
    };

    // The samples one window decodes and how its decode is told about them.
    struct WindowExtent {
        std::int64_t readStart = 0;  // the window decodes [readStart, end)
        std::int64_t end = 0;
        std::int64_t rawEnd = 0;  // cursor + span before clipping to the input
        std::int64_t contextSamples = 0;
        std::int64_t chunkStart = 0;
        bool isLastChunk = false;
        std::optional<std::int64_t> emitTokensAfterGlobalFrame;
        std::optional<std::int64_t> initialTimeIndexOverride;
        bool operator==(const WindowExtent&) const = default;
    };

    // What a window's child returns.
    struct TaskResult {
        std::int64_t index = 0;
        std::vector<TimedToken> tokens;
        std::int64_t workerIndex = 0;
    };

    // What a window's child is given.
    struct WindowTask {
        std::int64_t index = 0;
        std::int64_t workerIndex = 0;
        std::int64_t decoderLayers = 2;
        std::vector<float> samples;
        std::int64_t contextSamples = 0;
        std::int64_t chunkStart = 0;
        bool isLastChunk = false;
        std::optional<std::int64_t> emitTokensAfterGlobalFrame;
        std::optional<std::int64_t> initialTimeIndexOverride;
        std::int64_t maxModelSamples = ASRConstants::maxModelSamples;
        std::optional<Language> language;
    };

    using ProgressHandler = std::function<void(double)>;
    // A decode of one padded window guarded by the empty-decode recovery: the arguments and
    // the window's actual length. The seam repair decodes through it.
    using WindowDecoder = std::function<AsrManager::InferenceResult(
        const AsrManager::InferenceArguments&, std::int64_t actualLength, TdtDecoderState&)>;

    std::shared_ptr<const AudioSampleSource> sampleSource;
    std::int64_t totalSamples = 0;
    AppLogger logger{"ChunkProcessor"};
    double overlapSeconds = 2.0;
    std::int64_t melContextSamples = 1280;
    std::int64_t noMelWarmupPrefixFrames = 0;

    // ---- Layout ----

    ChunkLayout chunkLayout(bool melChunkContext,
                            std::optional<AsrModelVersion> modelVersion) const;
    std::int64_t strideSamples(std::int64_t chunkSamples) const;
    // (0, false), then (k x stride, false) while below totalSamples.
    std::vector<ChunkStartDecision> regularChunkStarts(std::int64_t strideSamples) const;
    // The start 0 and one start per nominal position k x stride below totalSamples, each
    // moved to a quiet frame boundary near it. Throws what the source throws.
    std::vector<ChunkStartDecision> silenceAlignedChunkStarts(std::int64_t chunkSamples,
                                                              std::int64_t strideSamples,
                                                              bool canUseWarmupPrefix) const;
    // The end of the last frame, from the end, whose RMS reaches 0.0005; totalSamples when
    // none does.
    std::int64_t speechEndSamples() const;
    // False only when the 0.2 s after `at` exist and hold no 20 ms block of RMS 0.003 or more.
    bool shouldUseWarmupPrefix(std::int64_t at) const;
    // The energy (mean square) of [max(c - h, 0), min(c + h, totalSamples)); 0 when empty.
    float boundaryEnergyScore(std::int64_t centeredAt, std::int64_t halfWindowSamples) const;
    // The start list the dispatcher uses: silence-aligned without mel context for the v3
    // family or with a warm-up prefix, regular otherwise.
    std::vector<ChunkStartDecision> chunkStarts(const ChunkLayout& layout, bool melChunkContext,
                                                std::optional<AsrModelVersion> modelVersion) const;
    // The speech end when the recogniser holds a v3 set, else none (the input's end).
    std::optional<std::int64_t> knownSpeechEnd(std::optional<AsrModelVersion> modelVersion) const;
    // The window-extent rule: what window `index` starting at `cursor` decodes; none when it
    // has no samples.
    std::optional<WindowExtent> windowExtent(std::int64_t index, std::int64_t cursor,
                                             const ChunkStartDecision& decision,
                                             const ChunkLayout& layout,
                                             std::optional<std::int64_t> speechEnd) const;

    // ---- Parallel decoding, window task and result assembly ----

    // The long-audio transcription on `manager`: lays out, decodes in a task group on up to
    // parallelChunkConcurrency workers, merges in window order, repairs seams and builds the
    // result. The first failing window, a failed read or a cancellation cancels the other
    // windows, which are all awaited before the call fails with that error.
    ASRResult process(AsrManager& manager, std::chrono::steady_clock::time_point startTime,
                      const ProgressHandler& progressHandler,
                      const std::optional<Language>& language) const;
    // [manager] plus count - 1 recognisers on its configuration and a copy of its model set;
    // none when count < 1 or the manager holds no model set.
    // Element 0 is the manager itself (not owned by the pool).
    std::optional<std::vector<std::shared_ptr<AsrManager>>> makeWorkerPool(
        AsrManager& manager, std::int64_t count) const;
    // One window's child: a fresh decoder state, the window padded to maxModelSamples, the
    // decode in the worker's decode context guarded by the empty-decode recovery, the tokens.
    static TaskResult decodeWindow(const WindowTask& task, AsrManager& worker);
    // The tokens of a window's decode: none when it emitted nothing or its encoder length is
    // 0; ASRError::processingFailed("Token, timestamp, and confidence arrays are misaligned")
    // when timestamps or confidences do not match the tokens in number; durations of 0 when
    // theirs do not.
    static std::vector<TimedToken> windowTokens(const AsrManager::InferenceResult& result);
    // Joins the window lists (in window order) into the result.
    ASRResult assembleResult(const std::vector<std::vector<TimedToken>>& windows,
                             AsrManager& manager, const std::optional<Language>& language,
                             std::chrono::steady_clock::time_point startTime) const;

    // ---- Window merge ----

    using SpliceSafeIds = std::optional<std::set<std::int64_t>>;
    using CaseVariantIds = std::optional<std::map<std::int64_t, std::int64_t>>;

    struct IndexedToken {
        std::int64_t index = 0;
        TimedToken token;
        double start = 0;
        double end = 0;
    };

    // Ids at which a list may be cut without splitting a word; none for an empty vocabulary.
    static SpliceSafeIds spliceSafeTokenIds(const Vocabulary& vocabulary);
    // Ids whose pieces differ only in letter case, each to its group's canonical id; none when
    // empty.
    static CaseVariantIds caseVariantCanonicalIds(const Vocabulary& vocabulary);
    std::vector<TimedToken> mergeChunks(const std::vector<TimedToken>& left,
                                        const std::vector<TimedToken>& right,
                                        const SpliceSafeIds& spliceSafeTokenIds,
                                        const CaseVariantIds& caseVariantIds) const;
    static std::vector<TimedToken> mergeUsingMatches(
        const std::vector<std::pair<std::size_t, std::size_t>>& matches,
        const std::vector<IndexedToken>& overlapLeft, const std::vector<IndexedToken>& overlapRight,
        const std::vector<TimedToken>& left, const std::vector<TimedToken>& right,
        const SpliceSafeIds& spliceSafeTokenIds);
    static std::vector<TimedToken> mergeByMidpoint(const std::vector<TimedToken>& left,
                                                   const std::vector<TimedToken>& right,
                                                   double leftEndTime, double rightStartTime,
                                                   double frameDuration,
                                                   const SpliceSafeIds& spliceSafeTokenIds);
    // The last position at or before `endingAt` whose token is splice-safe.
    static std::optional<std::size_t> wordInitialIndex(const std::vector<TimedToken>& tokens,
                                                       std::size_t endingAt,
                                                       const std::set<std::int64_t>& safeIds);
    // Removes the list's last word (from its last splice-safe token on); false when it has
    // no splice-safe token.
    static bool popSeamWord(std::vector<TimedToken>& tokens, const std::set<std::int64_t>& safeIds);
    static std::vector<TimedToken> enforceMonotonicTimestamps(std::vector<TimedToken> tokens);
    // Drops the capitalised copy of a word that the seam repeated in other case within the
    // overlap, unless a sentence ended in between.
    std::vector<TimedToken> collapseSeamWordDuplicates(const std::vector<TimedToken>& tokens,
                                                       const Vocabulary& vocabulary) const;

    // ---- Seam-gap repair ----

    // 0.3 x the 75th percentile of the non-silent frames' RMS, within [0.0005, 0.008]; 0.008
    // when every frame is silent.
    float adaptiveSpeechRmsThreshold() const;
    // Seconds of whole frames in [from, to) whose RMS is above the threshold.
    double speechLikeSeconds(std::int64_t from, std::int64_t to, float threshold) const;
    // Decodes gaps between merged tokens that hold speech again and splices in the new tokens.
    std::vector<TimedToken> repairSeamGaps(const std::vector<TimedToken>& tokens,
                                           const WindowDecoder& decode, std::int64_t decoderLayers,
                                           std::int64_t maxModelSamples, double minGapSeconds,
                                           float speechRmsThreshold,
                                           const SpliceSafeIds& spliceSafeTokenIds,
                                           const Vocabulary& vocabulary,
                                           const std::optional<Language>& language) const;
    // The same, decoding on `manager` in its decode context.
    std::vector<TimedToken> repairSeamGaps(const std::vector<TimedToken>& tokens,
                                           AsrManager& manager, std::int64_t decoderLayers,
                                           std::int64_t maxModelSamples, double minGapSeconds,
                                           float speechRmsThreshold,
                                           const SpliceSafeIds& spliceSafeTokenIds,
                                           const Vocabulary& vocabulary,
                                           const std::optional<Language>& language) const;

private:
    // The decode's tokens (ids, timestamps, confidences and durations zipped): none when it
    // emitted nothing or its encoder length is 0; durations of 0 when theirs do not match the
    // tokens in number; absent when the timestamps or confidences do not.
    static std::optional<std::vector<TimedToken>> decodedTokens(
        const AsrManager::InferenceResult& result);
    // Reads [offset, offset + count) into a zeroed buffer of `count` samples.
    std::vector<float> read(std::int64_t offset, std::int64_t count) const;
    // The single-precision sum of squares of [offset, offset + count), read as by read() but
    // into `buffer`, which the per-frame loops reuse instead of allocating a frame each time.
    float sumOfSquares(std::int64_t offset, std::int64_t count, std::vector<float>& buffer) const;
};

}  // namespace tessel::canorus
