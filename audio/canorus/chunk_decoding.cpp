// Parallel window decoding, the window decode task and the long-audio result assembly.

#include <algorithm>
#include <cmath>
#include <deque>

#include "audio/canorus/ane_memory.h"
#include "audio/canorus/asr_error.h"
#include "audio/canorus/chunk_processor.h"
#include "platform/foundation/tasks.h"

namespace tessel::canorus {
namespace {

// Counts text as blank when it is empty or holds only ASCII space, tab, carriage return and line
// feed.
bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Slot 0 of the pool is always the calling recogniser. Every other slot is a new recogniser built
// from the caller's config and the models it hands out. Returns nothing for a count below 1 or
// when the models cannot be obtained, and the caller then falls back to itself alone.
std::optional<std::vector<std::shared_ptr<AsrManager>>> ChunkProcessor::makeWorkerPool(
    AsrManager& manager, std::int64_t count) const {
    if (count < 1) return std::nullopt;
    // The pool does not own the calling recogniser.
    std::vector<std::shared_ptr<AsrManager>> pool{
        std::shared_ptr<AsrManager>(std::shared_ptr<void>(), &manager)};
    if (count == 1) return pool;
    for (std::int64_t k = 1; k < count; ++k) {
        std::optional<AsrModels> models = manager.asrModels();
        if (!models) return std::nullopt;
        pool.push_back(std::make_shared<AsrManager>(manager.config(), std::move(*models)));
    }
    logger.debug("ChunkProcessor using worker pool of size " + std::to_string(pool.size()));
    return pool;
}

std::optional<std::vector<TimedToken>> ChunkProcessor::decodedTokens(
    const AsrManager::InferenceResult& result) {
    const TdtHypothesis& h = result.hypothesis;
    // A window with no tokens, or with an encoder length of 0, gives an empty list rather than an
    // error.
    if (h.ySequence.empty() || result.encoderSequenceLength == 0) return std::vector<TimedToken>{};
    const std::size_t n = h.ySequence.size();
    if (h.timestamps.size() != n || h.tokenConfidences.size() != n) return std::nullopt;
    // Durations are optional: if their count does not match the tokens, every token gets duration
    // 0.
    const bool durations = h.tokenDurations.size() == n;
    std::vector<TimedToken> tokens;
    tokens.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
        tokens.push_back({h.ySequence[k], h.timestamps[k], h.tokenConfidences[k],
                          durations ? h.tokenDurations[k] : 0});
    return tokens;
}

std::vector<TimedToken> ChunkProcessor::windowTokens(const AsrManager::InferenceResult& result) {
    std::optional<std::vector<TimedToken>> tokens = decodedTokens(result);
    // Misaligned arrays turn into a processing error for the whole long transcription.
    if (!tokens)
        throw ASRError::processingFailed("Token, timestamp, and confidence arrays are misaligned");
    return std::move(*tokens);
}

ChunkProcessor::TaskResult ChunkProcessor::decodeWindow(const WindowTask& task,
                                                        AsrManager& worker) {
    // Every window starts from a fresh state; nothing carries over from its neighbours.
    TdtDecoderState state = TdtDecoderState::make(task.decoderLayers);
    resetData(*state.hiddenState, 0);
    resetData(*state.cellState, 0);
    state.lastToken.reset();
    state.predictorOutput.reset();
    state.timeJump.reset();
    // An empty window yields no tokens, and inference is skipped.
    if (task.samples.empty()) return {task.index, {}, task.workerIndex};

    const std::int64_t n = std::int64_t(task.samples.size());
    std::vector<float> padded = task.samples;
    if (n < task.maxModelSamples) padded.resize(std::size_t(task.maxModelSamples), 0.0f);
    // Counts the frames of new audio after the leading context. For example, n = 240000 with 16000
    // context samples gives ceil(224000 / 1280) = 175 frames.
    const std::int64_t actualFrames = std::int64_t(
        std::ceil(double(n - task.contextSamples) / double(ASRConstants::samplesPerEncoderFrame)));

    const AsrManager::InferenceArguments arguments{
        .samples = padded,
        .originalLength = n,
        .actualAudioFrames = actualFrames,
        .contextFrameAdjustment = task.contextSamples / ASRConstants::samplesPerEncoderFrame,
        .isLastChunk = task.isLastChunk,
        .globalFrameOffset = task.chunkStart / ASRConstants::samplesPerEncoderFrame,
        .language = task.language,
        .emitTokensAfterGlobalFrame = task.emitTokensAfterGlobalFrame,
        .initialTimeIndexOverride = task.initialTimeIndexOverride};
    // The worker's serially wraps the inference, so two windows given to the same worker run one
    // after the other.
    AsrManager::InferenceResult decoded = worker.serially(
        [&] { return worker.runInferenceRecoveringEmptyDecode(arguments, n, state); });
    return {task.index, windowTokens(decoded), task.workerIndex};
}

ASRResult ChunkProcessor::process(AsrManager& manager,
                                  std::chrono::steady_clock::time_point startTime,
                                  const ProgressHandler& progressHandler,
                                  const std::optional<Language>& language) const {
    // Concurrency is raised to 1 when the config holds 0 or a negative value.
    const std::int64_t concurrency =
        std::max<std::int64_t>(manager.config().parallelChunkConcurrency, 1);
    // When the pool cannot be built, the caller decodes every window alone.
    std::vector<std::shared_ptr<AsrManager>> workers =
        makeWorkerPool(manager, concurrency)
            .value_or(std::vector<std::shared_ptr<AsrManager>>{
                std::shared_ptr<AsrManager>(std::shared_ptr<void>(), &manager)});

    const std::optional<AsrModels> models = manager.asrModels();
    const bool melChunkContext = manager.melChunkContext();
    const std::optional<AsrModelVersion> version =
        models ? std::optional(models->version) : std::nullopt;
    const ChunkLayout layout = chunkLayout(melChunkContext, version);
    const std::vector<ChunkStartDecision> starts = chunkStarts(layout, melChunkContext, version);
    const std::optional<std::int64_t> speechEnd = knownSpeechEnd(version);

    // freeWorkers holds indices into workers. inFlight counts tasks added to the group and not yet
    // collected.
    std::deque<std::int64_t> freeWorkers;
    for (std::int64_t w = 0; w < std::int64_t(workers.size()); ++w) freeWorkers.push_back(w);
    std::int64_t inFlight = 0;
    std::vector<std::optional<std::vector<TimedToken>>> results;
    std::int64_t chunkIndex = 0;
    // Assumes chunkStarts returns at least one start.
    ChunkStartDecision decision = starts.front();
    std::int64_t cursor = decision.start;
    const std::int64_t decoderLayers = 2;
    const std::int64_t maxModelSamples = ASRConstants::maxModelSamples;

    {
        // Leaving this scope by an error cancels the windows still running and waits for
        // every one of them before the error goes on.
        foundation::TaskGroup<TaskResult> group;
        // Waits for whichever task finishes next and stores its tokens at that task's window
        // index, so results keep window order whatever the finishing order. It then returns the
        // task's worker to the free queue.
        auto collectNextResult = [&] {
            if (inFlight < 1) return;
            std::optional<TaskResult> result = group.next();
            if (!result) return;
            results[std::size_t(result->index)] = std::move(result->tokens);
            freeWorkers.push_back(result->workerIndex);
            --inFlight;
        };

        while (cursor < totalSamples) {
            foundation::checkCancellation();
            const std::optional<WindowExtent> extent =
                windowExtent(chunkIndex, cursor, decision, layout, speechEnd);
            if (!extent) break;
            // The read starts at readStart, so the window includes its leading context samples.
            std::vector<float> samples = read(extent->readStart, extent->end - extent->readStart);

            if (freeWorkers.empty()) collectNextResult();
            // If no worker came back, worker 0 is reused so a task can always be added.
            if (freeWorkers.empty()) freeWorkers.push_back(0);
            const std::int64_t w = freeWorkers.front();
            freeWorkers.pop_front();

            // The slot is reserved before the task starts, so the index a finished task reports is
            // always valid.
            results.emplace_back();
            WindowTask task{.index = chunkIndex,
                            .workerIndex = w,
                            .decoderLayers = decoderLayers,
                            .samples = std::move(samples),
                            .contextSamples = extent->contextSamples,
                            .chunkStart = extent->chunkStart,
                            .isLastChunk = extent->isLastChunk,
                            .emitTokensAfterGlobalFrame = extent->emitTokensAfterGlobalFrame,
                            .initialTimeIndexOverride = extent->initialTimeIndexOverride,
                            .maxModelSamples = maxModelSamples,
                            .language = language};
            // The task holds its own shared pointer to its worker, and the worker is kept alive
            // while the task runs.
            group.addTask([task = std::move(task), worker = workers[std::size_t(w)]] {
                return decodeWindow(task, *worker);
            });
            ++inFlight;
            ++chunkIndex;

            // Progress is reported only for windows that stop before the input's end, clamped to 0
            // to 1. For example, an end at 480000 of 960000 samples reports 0.5.
            if (progressHandler && extent->rawEnd < totalSamples)
                progressHandler(
                    std::min(std::max(double(extent->end) / double(totalSamples), 0.0), 1.0));
            if (extent->rawEnd >= totalSamples) break;

            // Once the precomputed starts run out, each further window starts one stride after the
            // current one.
            decision = std::size_t(chunkIndex) < starts.size()
                           ? starts[std::size_t(chunkIndex)]
                           : ChunkStartDecision{cursor + layout.strideSamples, false};
            cursor = decision.start;
            // Waits for a worker before reading the next window.
            if (freeWorkers.empty() && inFlight >= 1) collectNextResult();
        }
        // Drains every task still running, checking for cancellation between waits.
        while (inFlight > 0) {
            foundation::checkCancellation();
            collectNextResult();
        }
    }

    std::vector<std::vector<TimedToken>> windows;
    for (auto& slot : results)
        if (slot) windows.push_back(std::move(*slot));
    return assembleResult(windows, manager, language, startTime);
}

ASRResult ChunkProcessor::assembleResult(const std::vector<std::vector<TimedToken>>& windows,
                                         AsrManager& manager,
                                         const std::optional<Language>& language,
                                         std::chrono::steady_clock::time_point startTime) const {
    std::vector<TimedToken> merged;
    // A single window only needs its timestamps made monotonic. Several windows are merged
    // pairwise from left to right, then made monotonic and cleared of duplicate words at the
    // seams. Gaps at the seams are optionally repaired after that.
    if (windows.size() == 1) {
        merged = enforceMonotonicTimestamps(windows.front());
    } else if (windows.size() > 1) {
        const std::shared_ptr<const Vocabulary> vocabulary = manager.vocabulary();
        const SpliceSafeIds safe = spliceSafeTokenIds(*vocabulary);
        const CaseVariantIds variants = caseVariantCanonicalIds(*vocabulary);
        merged = windows.front();
        for (std::size_t k = 1; k < windows.size(); ++k)
            merged = mergeChunks(merged, windows[k], safe, variants);
        merged = enforceMonotonicTimestamps(std::move(merged));
        merged = collapseSeamWordDuplicates(merged, *vocabulary);
        const ASRConfig& config = manager.config();
        // Gap repair needs at least two tokens and the config switch.
        if (merged.size() > 1 && config.seamGapRepair)
            merged = repairSeamGaps(merged, manager, 2, ASRConstants::maxModelSamples,
                                    config.seamGapRepairMinGapSeconds, adaptiveSpeechRmsThreshold(),
                                    safe, *vocabulary, language);
    }
    // Processing time covers merging and repair but not the text conversion that follows.
    const double processingTime = secondsSince(startTime);

    std::vector<std::int64_t> ids, timestamps, durations;
    std::vector<float> confidences;
    for (const TimedToken& token : merged) {
        ids.push_back(token.token);
        timestamps.push_back(token.timestamp);
        confidences.push_back(token.confidence);
        durations.push_back(token.duration);
    }
    ASRResult result;
    result.text = manager.convertTokensToText(ids);
    result.tokenTimings = manager.createTokenTimings(ids, timestamps, confidences, durations);
    result.confidence =
        manager.calculateConfidence(std::int64_t(ids.size()), isBlank(result.text), confidences);
    // Duration comes from the whole input's sample count, not from the windows that were read.
    result.duration = double(totalSamples) / double(manager.config().sampleRate);
    result.processingTime = processingTime;
    return result;
}

}  // namespace tessel::canorus
