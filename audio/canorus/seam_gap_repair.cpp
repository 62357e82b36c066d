// Seam-gap repair: gaps between merged tokens that hold speech are decoded again and the new
// tokens inside them are spliced in, without repeating the neighbouring words.

#include "audio/canorus/seam_gap_repair.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "audio/canorus/ane_memory.h"
#include "audio/canorus/chunk_processor.h"
#include "audio/canorus/speech_levels.h"

namespace tessel::canorus {
namespace {

// The samples per encoder frame. Every window start and gap bound passes through it between frames
// and samples.
constexpr std::int64_t frame = ASRConstants::samplesPerEncoderFrame;
// The budget of one transcription: at most 32 gaps decoded again over at most three passes,
// each gap with at most two window positions.
constexpr std::int64_t maxRepairedGaps = 32;
constexpr int maxPasses = 3;
// A new token within 6 frames (0.48 s) of a neighbour with the same piece repeats it.
constexpr std::int64_t repeatFrames = 6;
// A gap is never shorter than 2 frames, whatever the setting.
constexpr std::int64_t fewestGapFrames = 2;
// A gap is decoded again only when it holds at least 0.5 s of speech-like frames.
constexpr double minimumSpeechSeconds = 0.5;
// The speech threshold is 30 % of the level that a quarter of the audible frames exceed,
// and no higher than 0.008 (about -42 dBFS), which is also the threshold of silent input.
constexpr double thresholdPercentile = 0.75;
constexpr float thresholdShareOfLevel = 0.3f;
constexpr float loudestSpeechThreshold = 0.008f;

// Formats a frame count as seconds for the log. E.g. 101 frames at 0.08 s per frame give "8.08s".
std::string seconds(std::int64_t frames) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2fs",
                  double(frames) * ASRConstants::secondsPerEncoderFrame);
    return text;
}

// The gap's minimum in frames: minGapSeconds / 0.08 truncated, at least fewestGapFrames; an
// infinite or enormous setting saturates instead of overflowing.
std::int64_t minimumGapFrames(double minGapSeconds) {
    const double frames = minGapSeconds / ASRConstants::secondsPerEncoderFrame;
    // A NaN setting would make the conversion undefined, so it falls back to the 2-frame minimum.
    if (std::isnan(frames)) return fewestGapFrames;
    // Just below 2^63 (about 9.22e18), so that the conversion below cannot overflow.
    constexpr double largestConvertible = 9.2e18;
    // Infinity and 1e300 both land here, so no gap can reach the minimum.
    if (frames >= largestConvertible) return std::numeric_limits<std::int64_t>::max();
    // E.g. 1.5 s / 0.08 = 18.75, truncated to 18 frames; 0.1 s gives 1 frame, raised to 2.
    return std::max<std::int64_t>(fewestGapFrames, std::int64_t(frames));
}

// frames x 1280 without overflowing.
std::int64_t samplesAt(std::int64_t frames) {
    std::int64_t samples;
    // On overflow the result saturates: toward the minimum for a negative count, toward the
    // maximum for a positive one.
    if (__builtin_mul_overflow(frames, frame, &samples))
        return frames < 0 ? std::numeric_limits<std::int64_t>::min()
                          : std::numeric_limits<std::int64_t>::max();
    return samples;
}

}  // namespace

float SeamGapRepair::adaptiveSpeechRmsThreshold() const {
    std::vector<std::int64_t> starts;
    // Only whole frames are measured; a trailing partial frame is ignored.
    for (std::int64_t start = 0; start + frame <= totalSamples; start += frame)
        starts.push_back(start);
    std::vector<float> sums(starts.size()), levels, buffer;
    sumsOfSquares(*sampleSource, starts, frame, sums, buffer);
    for (const float sum : sums)
        if (sum != 0) levels.push_back(std::sqrt(sum / float(frame)));
    if (levels.empty()) return loudestSpeechThreshold;
    // E.g. 100 levels give index 75. The min keeps a single level at index 0.
    const std::size_t index =
        std::min(levels.size() - 1, std::size_t(double(levels.size()) * thresholdPercentile));
    // The level at `index` of the sorted levels, without sorting them all.
    std::nth_element(levels.begin(), levels.begin() + std::ptrdiff_t(index), levels.end());
    // E.g. all frames at 0.01 give 0.003. Frames at 0.001 give 0.0003, raised to the 0.0005 floor.
    // Frames at 0.1 give 0.03, lowered to 0.008.
    return std::min(std::max(thresholdShareOfLevel * levels[index], speechFloorRms),
                    loudestSpeechThreshold);
}

double SeamGapRepair::speechLikeSeconds(std::int64_t from, std::int64_t to, float threshold) const {
    std::int64_t count = 0;
    std::vector<float> buffer;
    // A partial frame at the end of the range is not counted. E.g. 7 frames above the threshold
    // give 0.56 s, which is enough; 6 give 0.48 s, which is not.
    for (std::int64_t start = from; start + frame <= to; start += frame)
        if (std::sqrt(sumOfSquares(*sampleSource, start, frame, buffer) / float(frame)) > threshold)
            ++count;
    return double(count) * ASRConstants::secondsPerEncoderFrame;
}

std::vector<TimedToken> SeamGapRepair::repairSeamGaps(
    const std::vector<TimedToken>& tokens, AsrManager& manager, std::int64_t decoderLayers,
    std::int64_t maxModelSamples, double minGapSeconds, float speechRmsThreshold,
    const SpliceSafeIds& spliceSafeTokenIds, const Vocabulary& vocabulary,
    const std::optional<Language>& language) const {
    // Each decode runs through manager.serially, with the manager's empty-decode recovery.
    WindowDecoder decode = [&manager](const AsrManager::InferenceArguments& arguments,
                                      std::int64_t actualLength, TdtDecoderState& state) {
        return manager.serially([&] {
            return manager.runInferenceRecoveringEmptyDecode(arguments, actualLength, state);
        });
    };
    return repairSeamGaps(tokens, decode, decoderLayers, maxModelSamples, minGapSeconds,
                          speechRmsThreshold, spliceSafeTokenIds, vocabulary, language);
}

std::vector<TimedToken> SeamGapRepair::repairSeamGaps(
    const std::vector<TimedToken>& tokens, const WindowDecoder& decode, std::int64_t decoderLayers,
    std::int64_t maxModelSamples, double minGapSeconds, float speechRmsThreshold,
    const SpliceSafeIds& safe, const Vocabulary& vocabulary,
    const std::optional<Language>& language) const {
    const std::int64_t minGap = minimumGapFrames(minGapSeconds);
    // The window is the most whole frames that fit in the model input less one mel hop, and at
    // least one frame. E.g. the tests' 240000 samples give 187 frames, that is 239360 samples.
    const std::int64_t repairWindow =
        std::max<std::int64_t>((maxModelSamples - ASRConstants::melHopSize) / frame * frame, frame);

    auto pieceOf = [&](std::int64_t id) -> const std::string* {
        auto found = vocabulary.find(id);
        return found == vocabulary.end() ? nullptr : &found->second;
    };
    auto punctuationOnly = [&](std::int64_t id) {
        const std::string* piece = pieceOf(id);
        return piece && isPunctuationOnlyPiece(*piece);
    };
    // A repeat is the same id, or pieces equal after lowercasing, such as "▁the" and "▁The".
    auto repeats = [&](const TimedToken& candidate, const TimedToken& anchor) {
        if (candidate.token == anchor.token) return true;
        const std::string *a = pieceOf(candidate.token), *b = pieceOf(anchor.token);
        return a && b && lowercasedPiece(*a) == lowercasedPiece(*b);
    };
    // Called only after safe has been checked, since it dereferences it.
    auto inSet = [&](std::int64_t id) { return safe->count(id) > 0; };

    // The new tokens of one gap, or none.
    auto repairGap = [&](const std::vector<TimedToken>& current, std::size_t j,
                         std::int64_t gapStart, std::int64_t gapEnd, std::int64_t firstSample,
                         std::int64_t endSample) -> std::vector<TimedToken> {
        // The first try starts the window at the gap. The second centres the window on the gap,
        // and it runs only when the first finds nothing.
        const std::int64_t positions[] = {firstSample,
                                          (firstSample + endSample) / 2 - repairWindow / 2};
        for (std::int64_t position : positions) {
            // The start is clamped so that the window ends by the input's end, then not before 0,
            // then aligned down to a frame. E.g. 320000 samples with a 239360-sample window move a
            // start of 288000 back to 80640.
            std::int64_t start =
                std::max<std::int64_t>(std::min(position, totalSamples - repairWindow), 0);
            start = start / frame * frame;
            const std::int64_t end = std::min(totalSamples, start + repairWindow);
            // Only an input of no samples leaves start at or past end here.
            if (start >= end) continue;

            // Each try starts from a fresh state with zeroed hidden and cell state, so nothing
            // carries over from the merged decode or from the other position.
            TdtDecoderState state = TdtDecoderState::make(decoderLayers);
            resetData(*state.hiddenState, 0);
            resetData(*state.cellState, 0);
            std::vector<float> window = readSamples(*sampleSource, start, end - start);
            // The window is padded with zeros to the model's input length. originalLength and
            // actualAudioFrames still count only the n real samples.
            if (std::int64_t(window.size()) < maxModelSamples)
                window.resize(std::size_t(maxModelSamples), 0.0f);
            const std::int64_t n = end - start;
            const AsrManager::InferenceArguments arguments{
                .samples = window,
                .originalLength = n,
                .actualAudioFrames = (n + frame - 1) / frame,
                .contextFrameAdjustment = 0,
                .isLastChunk = start + repairWindow >= totalSamples,
                .globalFrameOffset = start / frame,
                .language = language};

            // Unlike a window's, a misaligned repair decode is no failure: it finds nothing.
            const std::vector<TimedToken> found =
                decodedTokens(decode(arguments, n, state)).value_or(std::vector<TimedToken>{});

            // The anchors are the nearest tokens on each side of the gap that are not punctuation
            // only. They walk outward from j and j+1 but stop at either end of the list.
            std::size_t leftAnchor = j, rightAnchor = j + 1;
            while (leftAnchor > 0 && punctuationOnly(current[leftAnchor].token)) --leftAnchor;
            while (rightAnchor < current.size() - 1 && punctuationOnly(current[rightAnchor].token))
                ++rightAnchor;

            std::vector<TimedToken> candidates;
            // Only tokens strictly after gapStart and before gapEnd - 1 are kept. E.g. a gap from
            // 101 to 130 keeps 102 to 128.
            for (const TimedToken& token : found)
                if (token.timestamp > gapStart && token.timestamp < gapEnd - 1)
                    candidates.push_back(token);
            // With a splice-safe set, the candidates start at the first id in the set.
            if (safe) {
                auto first = std::find_if(candidates.begin(), candidates.end(),
                                          [&](const TimedToken& t) { return inSet(t.token); });
                candidates.erase(candidates.begin(), first);
            }
            const TimedToken& left = current[leftAnchor];
            // Leading repeats of the left anchor within 6 frames of it are dropped. E.g. with
            // "▁the" at 100, "▁The" at 103 is dropped, but at 107 it stays.
            while (!candidates.empty() && repeats(candidates.front(), left) &&
                   std::abs(candidates.front().timestamp - left.timestamp) <= repeatFrames)
                candidates.erase(candidates.begin());
            const TimedToken& right = current[rightAnchor];
            // The same from the back against the right anchor, so the splice does not repeat the
            // word after the gap.
            while (!candidates.empty() && repeats(candidates.back(), right) &&
                   std::abs(candidates.back().timestamp - right.timestamp) <= repeatFrames)
                candidates.pop_back();
            // Trimming repeats can expose an unsafe or punctuation-only token at the front, so the
            // front is trimmed again.
            if (safe)
                while (!candidates.empty() && (!inSet(candidates.front().token) ||
                                               punctuationOnly(candidates.front().token)))
                    candidates.erase(candidates.begin());

            // The first position that yields candidates wins. E.g. the log reads "recovered 2
            // tokens in 8.08s–10.40s gap".
            if (!candidates.empty()) {
                logger.info("Seam-gap repair: recovered " + std::to_string(candidates.size()) +
                            " tokens in " + seconds(gapStart) + "\u2013" + seconds(gapEnd) +
                            " gap");
                return candidates;
            }
        }
        return {};
    };

    std::vector<TimedToken> result = tokens;
    // Gap starts already decoded, kept across passes. A gap whose left token is unchanged keeps
    // its start and is skipped. The part after a spliced token has a new start and can be tried.
    std::set<std::int64_t> repairedStarts;
    std::int64_t redecoded = 0;
    // Spliced tokens can leave shorter gaps behind them, so up to three passes run. Each pass
    // scans the tokens as they stood at its start.
    for (int pass = 0; pass < maxPasses; ++pass) {
        std::vector<TimedToken> additions;
        // The scan only reads the result; the additions join it after the scan.
        const std::vector<TimedToken>& current = result;
        for (std::size_t j = 0; j + 1 < current.size(); ++j) {
            // The budget counts gaps across all passes, not decodes: a gap tried at both positions
            // counts once. E.g. 40 empty gaps give 64 decodes.
            if (redecoded >= maxRepairedGaps) break;
            const std::int64_t gapStart =
                current[j].timestamp + std::max<std::int64_t>(current[j].duration, 1);
            const std::int64_t gapEnd = current[j + 1].timestamp;
            if (gapEnd - gapStart < minGap || repairedStarts.count(gapStart) > 0) continue;
            const std::int64_t firstSample = samplesAt(gapStart);
            // The end is clamped to the input, so a gap past the last sample is cut short or
            // skipped.
            const std::int64_t endSample = std::min(samplesAt(gapEnd), totalSamples);
            if (firstSample >= endSample) continue;
            if (speechLikeSeconds(firstSample, endSample, speechRmsThreshold) <
                minimumSpeechSeconds)
                continue;
            // The start is recorded before decoding, so a gap that yields nothing is not tried
            // again in a later pass.
            repairedStarts.insert(gapStart);
            std::vector<TimedToken> found =
                repairGap(current, j, gapStart, gapEnd, firstSample, endSample);
            ++redecoded;
            additions.insert(additions.end(), found.begin(), found.end());
        }
        // A pass that adds nothing leaves the tokens unchanged, so the repair ends early.
        if (additions.empty()) return result;
        result.insert(result.end(), additions.begin(), additions.end());
        // The sort is stable and the additions come last, so a new token with the same timestamp
        // as a merged one lands after it.
        std::stable_sort(
            result.begin(), result.end(),
            [](const TimedToken& a, const TimedToken& b) { return a.timestamp < b.timestamp; });
    }
    return result;
}

}  // namespace tessel::canorus
