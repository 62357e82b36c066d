#pragma once
// `ChunkProcessor`: the long-audio path. It lays an input of more than one model window out in
// overlapping windows (chunk_layout.h), decodes them as children of one task group on up to
// four recognisers sharing the caller's models, merges the windows' tokens across the seams
// (window_merge.h), decodes gaps that the merge left in speech again (seam_gap_repair.h), and
// builds the result. This header holds the dispatch and the window decode.
//
// A value, never changed after construction; process() is the only operation that runs tasks.
// The path takes no locks of its own: the dispatcher's state is touched only by the calling
// thread, and each window runs in its worker's decode context (AsrManager::serially).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audio/canorus/app_logger.h"
#include "audio/canorus/asr_manager.h"
#include "audio/canorus/asr_result.h"
#include "audio/canorus/audio_sample_source.h"
#include "audio/canorus/chunk_layout.h"
#include "audio/canorus/tdt_decoder.h"

namespace tessel::canorus {

// The decode's tokens (ids, timestamps, confidences and durations zipped): none when it
// emitted nothing or its encoder length is 0; durations of 0 when theirs do not match the
// tokens in number; absent when the timestamps or confidences do not.
std::optional<std::vector<TimedToken>> decodedTokens(const AsrManager::InferenceResult& result);
// The tokens of a window's decode, as decodedTokens, except that misaligned timestamps or
// confidences fail with ASRError::processingFailed("Token, timestamp, and confidence arrays
// are misaligned").
std::vector<TimedToken> windowTokens(const AsrManager::InferenceResult& result);

struct ChunkProcessor {
    using ProgressHandler = std::function<void(double)>;

    std::shared_ptr<const AudioSampleSource> sampleSource;
    std::int64_t totalSamples = 0;
    AppLogger logger{"ChunkProcessor"};
    double overlapSeconds = defaultOverlapSeconds;
    std::int64_t melContextSamples = defaultMelContextSamples;
    std::int64_t noMelWarmupPrefixFrames = 0;

    // The long-audio transcription on `manager`: lays out, decodes in a task group on up to
    // parallelChunkConcurrency workers, merges in window order, repairs seams and builds the
    // result. The first failing window, a failed read or a cancellation cancels the other
    // windows, which are all awaited before the call fails with that error.
    ASRResult process(AsrManager& manager, std::chrono::steady_clock::time_point startTime,
                      const ProgressHandler& progressHandler,
                      const std::optional<Language>& language) const;
    // The layout rules over this processor's input and settings.
    ChunkLayoutPlanner layoutPlanner() const;
};

}  // namespace tessel::canorus
