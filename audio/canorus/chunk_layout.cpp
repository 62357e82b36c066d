// The long-audio layout: window and stride sizes, window starts at quiet frame boundaries, the
// end of speech, the warm-up test and the extent of each window.

#include "audio/canorus/chunk_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/canorus/speech_levels.h"

namespace tessel::canorus {
namespace {

constexpr std::int64_t frame = ASRConstants::samplesPerEncoderFrame;
// A new window overlaps the previous one by at least 6 frames, so that the merge always has
// tokens to match.
constexpr std::int64_t minimumOverlapSamples = 6 * frame;
// A boundary is scored over one frame on each side of it.
constexpr std::int64_t boundaryHalfWindowSamples = frame;
// The fine search looks for a quiet boundary within 50 frames (4 s) of the nominal start.
constexpr std::int64_t fineSearchReachFrames = 50;
// The coarse search, when the fine one finds no clear minimum, within 6 frames (0.48 s).
constexpr std::int64_t coarseSearchReachFrames = 6;
// A fine minimum counts when it is at most 5 % of the median score: clearly a pause.
constexpr float fineAcceptanceRatio = 0.05f;
// A coarse minimum counts at a looser 35 % of its median: a dip between syllables.
constexpr float coarseAcceptanceRatio = 0.35f;
// With a warm-up prefix, an early pause is given up for the nominal start when both the
// nominal start and the far end of the window it would give are above 80 % of the median,
// that is in speech either way.
constexpr float warmupFallbackRatio = 0.8f;
// The warm-up test looks at the 0.2 s after a start in blocks of 20 ms.
constexpr std::int64_t warmupProbeSamples = ASRConstants::sampleRate / 5;
constexpr std::int64_t warmupBlockSamples = ASRConstants::sampleRate / 50;

std::int64_t floorToFrame(std::int64_t samples) {
    return samples / frame * frame;
}

// The element at count / 2 of the scores sorted ascending (the upper middle for even counts).
float medianOf(std::vector<float> scores) {
    std::sort(scores.begin(), scores.end());
    return scores[scores.size() / 2];
}

// boundaryEnergyScore(c, h) of `planner` for every centre c, in order and with the same reads;
// the centres whose span the input does not clip are summed side by side (sumsOfSquares).
std::vector<float> boundaryEnergyScores(const ChunkLayoutPlanner& planner,
                                        const std::vector<std::int64_t>& centres, std::int64_t h) {
    std::vector<float> scores;
    scores.reserve(centres.size());
    std::vector<std::int64_t> starts;  // of the unclipped spans not yet summed
    std::vector<float> sums, buffer;
    auto sumPending = [&] {
        sums.resize(starts.size());
        sumsOfSquares(*planner.sampleSource, starts, 2 * h, sums, buffer);
        for (const float sum : sums) scores.push_back(sum / float(2 * h));
        starts.clear();
    };
    for (const std::int64_t c : centres) {
        if (h > 0 && c - h >= 0 && c + h <= planner.totalSamples) {
            starts.push_back(c - h);
        } else {
            sumPending();
            scores.push_back(planner.boundaryEnergyScore(c, h));
        }
    }
    sumPending();
    return scores;
}

struct Search {
    float best = std::numeric_limits<float>::max();
    std::int64_t bestOff;
    std::vector<float> scores;
};

}  // namespace

ChunkLayout ChunkLayoutPlanner::chunkLayout(bool melChunkContext,
                                            std::optional<AsrModelVersion> modelVersion) const {
    const std::int64_t context = melChunkContext ? melContextSamples : 0;
    const std::int64_t chunk = floorToFrame(std::max<std::int64_t>(
        ASRConstants::maxModelSamples - context - ASRConstants::melHopSize, frame));
    const bool v3 = modelVersion && isV3Family(*modelVersion);
    const std::int64_t warmup = !melChunkContext && v3 ? noMelWarmupPrefixFrames * frame : 0;
    return {chunk, strideSamples(chunk), context, warmup};
}

std::int64_t ChunkLayoutPlanner::strideSamples(std::int64_t chunkSamples) const {
    const std::int64_t overlap = floorToFrame(std::min<std::int64_t>(
        chunkSamples / 2, std::int64_t(overlapSeconds * double(ASRConstants::sampleRate))));
    return floorToFrame(std::max<std::int64_t>(chunkSamples - overlap, frame));
}

std::vector<ChunkStartDecision> ChunkLayoutPlanner::regularChunkStarts(std::int64_t stride) const {
    std::vector<ChunkStartDecision> starts{{0, false}};
    for (std::int64_t start = stride; start > 0 && start < totalSamples; start += stride)
        starts.push_back({start, false});
    return starts;
}

float ChunkLayoutPlanner::boundaryEnergyScore(std::int64_t centeredAt,
                                              std::int64_t halfWindowSamples) const {
    const std::int64_t from = std::max<std::int64_t>(centeredAt - halfWindowSamples, 0);
    const std::int64_t to = std::min(centeredAt + halfWindowSamples, totalSamples);
    if (to <= from) return 0;
    std::vector<float> buffer;
    return sumOfSquares(*sampleSource, from, to - from, buffer) / float(to - from);
}

std::vector<ChunkStartDecision> ChunkLayoutPlanner::silenceAlignedChunkStarts(
    std::int64_t chunkSamples, std::int64_t stride, bool canUseWarmupPrefix) const {
    std::vector<ChunkStartDecision> starts{{0, false}};
    if (stride >= totalSamples) return starts;
    const std::int64_t lastFrame = (totalSamples - 1) / frame;
    std::int64_t prev = 0;
    for (std::int64_t nominal = stride; nominal < totalSamples; nominal += stride) {
        const std::int64_t latest = prev + chunkSamples - minimumOverlapSamples;
        const std::int64_t earliest = prev + frame;
        const std::int64_t n = nominal / frame;
        const std::int64_t fallback = std::min(latest, std::max(earliest, n * frame));

        // Scores the frame boundaries within `reach` frames of the nominal one, after prev
        // and up to latest; the lowest score wins, the earliest of equal ones.
        auto search = [&](std::int64_t reach) {
            std::vector<std::int64_t> candidates;
            for (std::int64_t k = std::max<std::int64_t>(n - reach, 1);
                 k <= std::min(n + reach, lastFrame); ++k) {
                const std::int64_t off = k * frame;
                if (off > prev && off <= latest) candidates.push_back(off);
            }
            Search result{
                .bestOff = fallback,
                .scores = boundaryEnergyScores(*this, candidates, boundaryHalfWindowSamples)};
            for (std::size_t i = 0; i < candidates.size(); ++i)
                if (result.scores[i] < result.best) {
                    result.best = result.scores[i];
                    result.bestOff = candidates[i];
                }
            return result;
        };

        std::int64_t start = fallback;
        bool useWarmup = false;
        const Search fine = search(fineSearchReachFrames);
        const float fineMedian = fine.scores.empty() ? 0 : medianOf(fine.scores);
        if (!fine.scores.empty() && fine.best <= fineAcceptanceRatio * fineMedian) {
            start = fine.bestOff;
            if (canUseWarmupPrefix) {
                useWarmup = shouldUseWarmupPrefix(fine.bestOff);
                const std::int64_t reach = fine.bestOff + chunkSamples - minimumOverlapSamples;
                if (fineMedian > 0 && useWarmup && fine.bestOff < fallback &&
                    reach < totalSamples) {
                    const float atFallback =
                        boundaryEnergyScore(fallback, boundaryHalfWindowSamples);
                    const float atReach = boundaryEnergyScore(reach, boundaryHalfWindowSamples);
                    if (atFallback > warmupFallbackRatio * fineMedian &&
                        atReach > warmupFallbackRatio * fineMedian) {
                        start = fallback;
                        useWarmup = false;
                    }
                }
            }
        } else {
            const Search coarse = search(coarseSearchReachFrames);
            if (!coarse.scores.empty() &&
                coarse.best <= coarseAcceptanceRatio * medianOf(coarse.scores))
                start = coarse.bestOff;
        }
        if (start <= prev) start = std::min(prev + stride, totalSamples);
        starts.push_back({start, useWarmup});
        prev = start;
    }
    return starts;
}

std::int64_t ChunkLayoutPlanner::speechEndSamples() const {
    if (totalSamples < 1) return totalSamples;
    std::vector<float> buffer;
    for (std::int64_t end = totalSamples; end > 0; end -= frame) {
        const std::int64_t begin = std::max<std::int64_t>(end - frame, 0);
        const float sum = sumOfSquares(*sampleSource, begin, end - begin, buffer);
        if (std::sqrt(sum / float(end - begin)) >= speechFloorRms) return end;
    }
    return totalSamples;
}

bool ChunkLayoutPlanner::shouldUseWarmupPrefix(std::int64_t at) const {
    std::vector<float> buffer;
    for (std::int64_t b = 0; b < warmupProbeSamples; b += warmupBlockSamples) {
        if (at + b >= totalSamples) return true;
        const std::int64_t count = std::min(warmupBlockSamples, totalSamples - (at + b));
        const float sum = sumOfSquares(*sampleSource, at + b, count, buffer);
        if (std::sqrt(sum / float(count)) >= audibleSpeechRms) return true;
    }
    return false;
}

std::vector<ChunkStartDecision> ChunkLayoutPlanner::chunkStarts(
    const ChunkLayout& layout, bool melChunkContext,
    std::optional<AsrModelVersion> modelVersion) const {
    const bool v3 = modelVersion && isV3Family(*modelVersion);
    if ((!melChunkContext && v3) || layout.warmupPrefixSamples > 0)
        return silenceAlignedChunkStarts(layout.chunkSamples, layout.strideSamples,
                                         layout.warmupPrefixSamples > 0);
    return regularChunkStarts(layout.strideSamples);
}

std::optional<std::int64_t> ChunkLayoutPlanner::knownSpeechEnd(
    std::optional<AsrModelVersion> modelVersion) const {
    if (modelVersion != AsrModelVersion::v3) return std::nullopt;
    return speechEndSamples();
}

std::optional<WindowExtent> ChunkLayoutPlanner::windowExtent(
    std::int64_t index, std::int64_t cursor, const ChunkStartDecision& decision,
    const ChunkLayout& layout, std::optional<std::int64_t> speechEnd) const {
    const std::int64_t chunk = layout.chunkSamples;
    const std::int64_t total = totalSamples;
    std::int64_t prefix =
        index > 0 && decision.useWarmupPrefix ? std::min(cursor, layout.warmupPrefixSamples) : 0;
    bool reachesBack = false;
    if (speechEnd) {
        // The window that reaches the end of the audio reaches back before its cursor, so that
        // it still decodes close to a full window.
        const std::int64_t span = std::max(chunk - prefix, frame);
        const std::int64_t remaining = std::min(total, *speechEnd) - cursor;
        if (cursor + span >= total && cursor > 0 && remaining > 0) {
            const std::int64_t back = (chunk - remaining) / frame;
            if (back > 0) {
                prefix = std::max(prefix, std::min(back * frame, floorToFrame(cursor)));
                reachesBack = true;
            }
        }
    }
    const std::int64_t span = std::max(chunk - prefix, frame);
    const std::int64_t rawEnd = cursor + span;
    std::int64_t end = std::min(rawEnd, total);
    if (cursor >= end) return std::nullopt;
    if (speechEnd && rawEnd >= total && *speechEnd < end) {
        end = *speechEnd;
        if (cursor >= end) return std::nullopt;
    }
    const std::int64_t contextPrefix = prefix == 0 && index > 0 ? layout.melContextSamples : 0;
    WindowExtent extent;
    extent.readStart = cursor - std::max(prefix, contextPrefix);
    extent.end = end;
    extent.rawEnd = rawEnd;
    extent.contextSamples = contextPrefix;
    extent.chunkStart = prefix > 0 ? extent.readStart : cursor;
    // A window that reached back ends at the speech end, short of the input's end, yet it is
    // the last window: decoded as such, so that a token in its final frames is flushed
    // instead of being left for a next window that never comes.
    extent.isLastChunk = rawEnd >= total || reachesBack;
    if (prefix > 0) {
        extent.emitTokensAfterGlobalFrame = cursor / frame;
        extent.initialTimeIndexOverride = 0;
    }
    return extent;
}

}  // namespace tessel::canorus
