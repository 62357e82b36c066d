// What a decode's tokens become in the result: the transcript, per-token times and the
// overall confidence.

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "audio/canorus/asr_manager.h"

namespace tessel::canorus {
namespace {

constexpr std::string_view wordBoundary = ASRConstants::sentencePieceWordBoundary;

std::string withSpaces(std::string text) {
    for (std::size_t at = text.find(wordBoundary); at != std::string::npos;
         at = text.find(wordBoundary, at + 1))
        text.replace(at, wordBoundary.size(), " ");
    return text;
}

// TDT_EMISSION_DELAY_FRAMES as a decimal integer (an optional sign, then digits only);
// 1 when it is absent, empty, malformed or beyond 64 bits.
std::int64_t emissionDelayFrames() {
    // The variable is read on every call, so a setenv between calls takes effect on the next call.
    const char* variable = std::getenv("TDT_EMISSION_DELAY_FRAMES");
    if (variable == nullptr) return 1;
    std::string_view text(variable);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 1;
    // The magnitude is read unsigned so that the most negative value parses too.
    std::uint64_t magnitude = 0;
    // Digits beyond the range of uint64 make from_chars fail, which falls back to 1.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return 1;
    constexpr std::uint64_t maxPositive = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (!negative) return magnitude <= maxPositive ? std::int64_t(magnitude) : 1;
    if (magnitude <= maxPositive) return -std::int64_t(magnitude);
    // Only the magnitude 2^63 is valid with a minus sign and no positive form, giving the int64
    // minimum. "-9223372036854775809" falls back to 1.
    return magnitude == maxPositive + 1 ? std::numeric_limits<std::int64_t>::min() : 1;
}

// max(frame - delay, 0) x 0.08 s, without overflowing for any delay.
double secondsAt(std::int64_t frame, std::int64_t delay) {
    std::int64_t shifted;
    // Subtraction can overflow only when the delay's sign is opposite to the frame's. A very
    // negative delay pushes the result past the maximum, so it is pinned at the maximum; a very
    // positive delay pushes it below the minimum, so it is pinned at 0. For example, frame 10 with
    // the minimum delay gives the maximum.
    if (__builtin_sub_overflow(frame, delay, &shifted))
        shifted = delay < 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    // With the default delay of 1, frame 10 starts at 9 × 0.08 = 0.72 s. Frames at or before the
    // delay start at 0.
    return double(std::max<std::int64_t>(shifted, 0)) * ASRConstants::secondsPerEncoderFrame;
}

}  // namespace

// Unknown ids are dropped. Pieces are joined before markers become spaces, and only spaces and
// tabs are trimmed from the ends, so line breaks survive.
std::string AsrManager::convertTokensToText(const std::vector<std::int64_t>& tokenIds) const {
    if (tokenIds.empty()) return "";
    auto pieces = vocabulary();
    std::string text;
    for (std::int64_t id : tokenIds) {
        auto found = pieces->find(id);
        if (found != pieces->end()) text += found->second;
    }
    text = withSpaces(std::move(text));
    const std::size_t first = text.find_first_not_of(" \t");
    // The text held nothing but spaces and tabs, for example pieces that were only boundary
    // markers.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<TokenTiming> AsrManager::createTokenTimings(
    const std::vector<std::int64_t>& tokenIds, const std::vector<std::int64_t>& timestamps,
    const std::vector<float>& confidences, const std::vector<std::int64_t>& tokenDurations) const {
    const std::size_t n = tokenIds.size();
    // An empty or mismatched token, timestamp or confidence list gives no timings. Durations may
    // be absent, or shorter than the tokens, in which case the lists are joined only up to the
    // shortest.
    if (n == 0 || timestamps.size() != n || confidences.size() != n) return {};
    const bool durationsGiven = !tokenDurations.empty();
    const std::vector<std::int64_t> durations =
        durationsGiven ? tokenDurations : std::vector<std::int64_t>(n, 0);

    struct Element {
        std::int64_t id, timestamp;
        float confidence;
        std::int64_t duration;
    };
    std::vector<Element> elements;
    for (std::size_t i = 0; i < std::min(n, durations.size()); ++i)
        elements.push_back({tokenIds[i], timestamps[i], confidences[i], durations[i]});
    // A stable sort keeps tokens that share a frame in their input order.
    std::stable_sort(elements.begin(), elements.end(),
                     [](const Element& a, const Element& b) { return a.timestamp < b.timestamp; });

    const std::int64_t delay = emissionDelayFrames();
    const double frameSeconds = ASRConstants::secondsPerEncoderFrame;
    auto pieces = vocabulary();
    std::vector<TokenTiming> timings;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& element = elements[i];
        const double start = secondsAt(element.timestamp, delay);
        double end;
        // A positive duration gives at least one frame. Otherwise a token runs up to the next
        // token's start but lasts at least one frame, and the last token lasts one frame. Zero and
        // negative durations count as absent.
        if (durationsGiven && element.duration > 0)
            end = start + std::max(double(element.duration) * frameSeconds, frameSeconds);
        else if (i + 1 < elements.size())
            end = std::max(secondsAt(elements[i + 1].timestamp, delay), start + frameSeconds);
        else
            end = start + frameSeconds;
        end = std::max(end, start + 0.001);
        auto found = pieces->find(element.id);
        // An id missing from the vocabulary is named token_<id>.
        std::string token = found != pieces->end() ? withSpaces(found->second)
                                                   : "token_" + std::to_string(element.id);
        timings.push_back({std::move(token), element.id, start, end, element.confidence});
    }
    return timings;
}

float AsrManager::calculateConfidence(std::int64_t tokenCount, bool isEmpty,
                                      const std::vector<float>& tokenConfidences) const {
    // The isEmpty flag wins even when confidences are given.
    if (isEmpty) return ASRConstants::minConfidence;
    // A count that does not match the number of confidences logs a warning and yields a neutral
    // 0.5. Past this check tokenCount equals a nonzero size, so the division cannot be by zero.
    if (tokenConfidences.empty() || std::int64_t(tokenConfidences.size()) != tokenCount) {
        logger_.warning("Expected token confidences but got none - this should not happen");
        return 0.5f;
    }
    float sum = 0;
    for (float confidence : tokenConfidences) sum += confidence;
    const float mean = sum / float(tokenCount);
    // The mean is clamped between the minimum and maximum confidence. For example, {1.0, 0.5}
    // gives 0.75, and {0.05, 0.05} is raised to the minimum.
    return std::max(std::min(mean, ASRConstants::maxConfidence), ASRConstants::minConfidence);
}

}  // namespace tessel::canorus
