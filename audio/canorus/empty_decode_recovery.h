#pragma once
// Empty-decode recovery: a window of audible speech that decodes to nothing is decoded again
// under other length policies, and the first credible retry is kept
// (AsrManager::runInferenceRecoveringEmptyDecode). These are its rules.

#include <cstdint>
#include <span>
#include <vector>

#include "audio/canorus/asr_manager.h"
#include "audio/canorus/tdt_decoder.h"

namespace tessel::canorus {

// Whether an empty decode of these samples may be retried: at least 2 s among the first
// min(count, actualLength) samples, with an RMS of at least audibleSpeechRms.
bool shouldRecoverEmptyDecode(std::span<const float> samples, std::int64_t actualLength);
// Whether a retry is accepted: at least two tokens with a mean confidence of at least 0.7.
bool recoveryIsCredible(const TdtHypothesis& hypothesis);
// encoderFull, preprocessorFull, trimmedTail, encoderFull+trimmedTail,
// preprocessorFull+trimmedTail.
const std::vector<AsrManager::InferenceLengthPolicy>& emptyDecodeRecoveryPolicies();

}  // namespace tessel::canorus
