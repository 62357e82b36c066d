// Empty-decode recovery: a window of audible speech that decodes to nothing is decoded again
// under other length policies, and the first credible retry is kept.

#include "audio/canorus/empty_decode_recovery.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "audio/canorus/speech_levels.h"

namespace tessel::canorus {
namespace {

// A retry is worth it only for at least 2 s of audio: shorter windows that decode to nothing
// are taken at their word.
constexpr std::int64_t fewestRecoverableSamples = 2 * ASRConstants::sampleRate;
// A retry that finds tokens is believed when they average at least 0.7 confidence.
constexpr float credibleMeanConfidence = 0.7f;

std::string oneDecimal(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

}  // namespace

bool shouldRecoverEmptyDecode(std::span<const float> samples, std::int64_t actualLength) {
    const std::int64_t n = std::min(std::int64_t(samples.size()), actualLength);
    if (n < fewestRecoverableSamples) return false;
    double sum = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const float sample = samples[std::size_t(i)];
        sum += double(sample * sample);  // squared in single precision, summed in double
    }
    return std::sqrt(sum / double(n)) >= double(audibleSpeechRms);
}

bool recoveryIsCredible(const TdtHypothesis& hypothesis) {
    if (hypothesis.ySequence.size() <= 1) return false;
    if (hypothesis.tokenConfidences.empty()) return false;
    float sum = 0;
    for (float confidence : hypothesis.tokenConfidences) sum += confidence;
    return sum / float(hypothesis.tokenConfidences.size()) >= credibleMeanConfidence;
}

const std::vector<AsrManager::InferenceLengthPolicy>& emptyDecodeRecoveryPolicies() {
    using P = AsrManager::InferenceLengthPolicy;
    static const std::vector<P> policies = {P::encoderFull, P::preprocessorFull, P::trimmedTail,
                                            P::encoderFull | P::trimmedTail,
                                            P::preprocessorFull | P::trimmedTail};
    return policies;
}

AsrManager::InferenceResult AsrManager::runInferenceRecoveringEmptyDecode(
    const InferenceArguments& arguments, std::int64_t actualLength, TdtDecoderState& decoderState) {
    std::optional<TdtDecoderState> snapshot;
    if (auto version = adoptedVersion(); version && isV3Family(*version) &&
                                         shouldRecoverEmptyDecode(arguments.samples, actualLength))
        snapshot = TdtDecoderState::from(decoderState);

    InferenceResult first = runInference(arguments, {}, decoderState);
    if (!first.hypothesis.ySequence.empty() || !first.hypothesis.suppressedTokens.empty() ||
        !snapshot)
        return first;

    for (InferenceLengthPolicy policy : emptyDecodeRecoveryPolicies()) {
        TdtDecoderState attempt = TdtDecoderState::from(*snapshot);
        InferenceResult retry = runInference(arguments, policy, attempt);
        if (!recoveryIsCredible(retry.hypothesis)) continue;
        logger_.info("Empty decode of " +
                     oneDecimal(double(actualLength) / double(ASRConstants::sampleRate)) +
                     " s of speech recovered with the " + policy.description() +
                     " length policy (#909): " + std::to_string(retry.hypothesis.ySequence.size()) +
                     " tokens");
        decoderState = std::move(attempt);
        return retry;
    }
    return first;
}

}  // namespace tessel::canorus
