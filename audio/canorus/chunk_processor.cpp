// Parallel window decoding, the window decode task and the long-audio result assembly.

#include "audio/canorus/chunk_processor.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <span>
#include <system_error>

#include "audio/canorus/ane_memory.h"
#include "audio/canorus/asr_error.h"
#include "audio/canorus/blank_text.h"
#include "audio/canorus/seam_gap_repair.h"
#include "audio/canorus/window_buffer.h"
#include "audio/canorus/window_merge.h"
#include "platform/foundation/tasks.h"

namespace tessel::canorus {
namespace {

// Every window and every seam repair decodes with the decoder of v3, the only version the
// recogniser loads.
const std::int64_t windowDecoderLayers = decoderLayers(AsrModelVersion::v3);

// What a window's child returns.
struct TaskResult {
    std::int64_t index = 0;
    std::vector<TimedToken> tokens;
    std::int64_t workerIndex = 0;
};

// What a window's child is given. `padded` views the window's samples followed by zeros up
// to maxModelSamples (the worker's window buffer); `sampleCount` of them are the window's.
struct WindowTask {
    std::int64_t index = 0;
    std::int64_t workerIndex = 0;
    std::int64_t decoderLayers = 0;
    std::span<const float> padded;
    std::int64_t sampleCount = 0;
    std::int64_t contextSamples = 0;
    std::int64_t chunkStart = 0;
    bool isLastChunk = false;
    std::optional<std::int64_t> emitTokensAfterGlobalFrame;
    std::optional<std::int64_t> initialTimeIndexOverride;
    std::optional<Language> language;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A pool entry for the calling recogniser, which the pool does not own.
std::shared_ptr<AsrManager> unowned(AsrManager& manager) {
    return std::shared_ptr<AsrManager>(std::shared_ptr<void>(), &manager);
}

// [manager] plus count - 1 recognisers on its configuration and a copy of its model set; none
// when count < 1 or the manager holds no model set. They are made side by side (each copies the
// vocabulary) while the calling thread runs `meanwhile`.
template <typename Meanwhile>
std::optional<std::vector<std::shared_ptr<AsrManager>>> makeWorkerPool(AsrManager& manager,
                                                                       std::int64_t count,
                                                                       const AppLogger& logger,
                                                                       Meanwhile&& meanwhile) {
    const bool extra = count > 1 && manager.adoptedVersion();
    const ASRConfig& config = manager.config();
    foundation::TaskGroup<std::shared_ptr<AsrManager>> made;
    for (std::int64_t k = 1; extra && k < count; ++k)
        made.addTask([&]() -> std::shared_ptr<AsrManager> {
            std::optional<AsrModels> models = manager.asrModels();
            if (!models) return nullptr;  // cleaned up meanwhile
            return std::make_shared<AsrManager>(config, std::move(*models));
        });
    meanwhile();

    if (count < 1) return std::nullopt;
    std::vector<std::shared_ptr<AsrManager>> pool{unowned(manager)};
    if (count == 1) return pool;
    if (!extra) return std::nullopt;
    bool complete = true;
    while (std::optional<std::shared_ptr<AsrManager>> worker = made.next()) {
        complete = complete && *worker;
        pool.push_back(std::move(*worker));
    }
    if (!complete) return std::nullopt;
    logger.debug("ChunkProcessor using worker pool of size " + std::to_string(pool.size()));
    return pool;
}

// One window's child: a fresh decoder state, the window padded to maxModelSamples, the decode
// in the worker's decode context guarded by the empty-decode recovery, the tokens.
TaskResult decodeWindow(const WindowTask& task, AsrManager& worker) {
    // Every window starts from a fresh state; nothing carries over from its neighbours.
    TdtDecoderState state = TdtDecoderState::make(task.decoderLayers);
    resetData(*state.hiddenState, 0);
    resetData(*state.cellState, 0);
    state.lastToken.reset();
    state.predictorOutput.reset();
    state.timeJump.reset();
    const std::int64_t n = task.sampleCount;
    if (n < 1) return {task.index, {}, task.workerIndex};
    const std::int64_t actualFrames = std::int64_t(
        std::ceil(double(n - task.contextSamples) / double(ASRConstants::samplesPerEncoderFrame)));

    const AsrManager::InferenceArguments arguments{
        .samples = task.padded,
        .originalLength = n,
        .actualAudioFrames = actualFrames,
        .contextFrameAdjustment = task.contextSamples / ASRConstants::samplesPerEncoderFrame,
        .isLastChunk = task.isLastChunk,
        .globalFrameOffset = task.chunkStart / ASRConstants::samplesPerEncoderFrame,
        .language = task.language,
        .emitTokensAfterGlobalFrame = task.emitTokensAfterGlobalFrame,
        .initialTimeIndexOverride = task.initialTimeIndexOverride};
    AsrManager::InferenceResult decoded = worker.serially(
        [&] { return worker.runInferenceRecoveringEmptyDecode(arguments, n, state); });
    return {task.index, windowTokens(decoded), task.workerIndex};
}

// What the result assembly needs of the vocabulary and of the input as a whole. None of it
// depends on what the windows decode, so a task of its own works it out while they run instead
// of the calling thread after the last one. A failure to read the input is kept until the
// assembly asks for the threshold, as it would have met the failure only then.
struct AssemblyInputs {
    std::shared_ptr<const Vocabulary> vocabulary;  // the one the sets below were made from
    SpliceSafeIds safe;
    CaseVariantIds variants;
    float speechRmsThreshold = 0;
    std::exception_ptr thresholdFailure;

    // The threshold, a pass over the whole input, only where seam gaps are to be repaired.
    static AssemblyInputs of(std::shared_ptr<const Vocabulary> vocabulary,
                             const SeamGapRepair& repair, bool repairsSeamGaps) {
        AssemblyInputs inputs;
        inputs.vocabulary = std::move(vocabulary);
        inputs.safe = spliceSafeTokenIds(*inputs.vocabulary);
        inputs.variants = caseVariantCanonicalIds(*inputs.vocabulary);
        if (!repairsSeamGaps) return inputs;
        try {
            inputs.speechRmsThreshold = repair.adaptiveSpeechRmsThreshold();
        } catch (...) {
            inputs.thresholdFailure = std::current_exception();
        }
        return inputs;
    }
};

SeamGapRepair seamGapRepair(const ChunkProcessor& processor) {
    return {.sampleSource = processor.sampleSource,
            .totalSamples = processor.totalSamples,
            .logger = processor.logger};
}

// Joins the window lists (in window order) into the result. `prepared` works out the
// assembly's inputs; it is asked for them only when two or more windows are merged.
ASRResult assembleResult(const ChunkProcessor& processor,
                         const std::vector<std::vector<TimedToken>>& windows, AsrManager& manager,
                         foundation::TaskGroup<AssemblyInputs>& prepared,
                         const std::optional<Language>& language,
                         std::chrono::steady_clock::time_point startTime) {
    const WindowMerge merge{.overlapSeconds = processor.overlapSeconds};
    std::vector<TimedToken> merged;
    if (windows.size() == 1) {
        merged = enforceMonotonicTimestamps(windows.front());
    } else if (windows.size() > 1) {
        const std::shared_ptr<const Vocabulary> vocabulary = manager.vocabulary();
        const SeamGapRepair repair = seamGapRepair(processor);
        std::optional<AssemblyInputs> inputs = prepared.next();
        const ASRConfig& config = manager.config();
        if (!inputs || inputs->vocabulary != vocabulary)  // the recogniser adopted other models
            inputs = AssemblyInputs::of(vocabulary, repair, config.seamGapRepair);
        merged = windows.front();
        for (std::size_t k = 1; k < windows.size(); ++k)
            merged = merge.mergeChunks(merged, windows[k], inputs->safe, inputs->variants);
        merged = enforceMonotonicTimestamps(std::move(merged));
        merged = merge.collapseSeamWordDuplicates(merged, *vocabulary);
        if (merged.size() > 1 && config.seamGapRepair) {
            if (inputs->thresholdFailure) std::rethrow_exception(inputs->thresholdFailure);
            merged = repair.repairSeamGaps(
                merged, manager, windowDecoderLayers, ASRConstants::maxModelSamples,
                config.seamGapRepairMinGapSeconds, inputs->speechRmsThreshold, inputs->safe,
                *vocabulary, language);
        }
    }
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
    result.duration = double(processor.totalSamples) / double(manager.config().sampleRate);
    result.processingTime = processingTime;
    return result;
}

}  // namespace

std::optional<std::vector<TimedToken>> decodedTokens(const AsrManager::InferenceResult& result) {
    const TdtHypothesis& h = result.hypothesis;
    if (h.ySequence.empty() || result.encoderSequenceLength == 0) return std::vector<TimedToken>{};
    const std::size_t n = h.ySequence.size();
    if (h.timestamps.size() != n || h.tokenConfidences.size() != n) return std::nullopt;
    const bool durations = h.tokenDurations.size() == n;
    std::vector<TimedToken> tokens;
    tokens.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
        tokens.push_back({h.ySequence[k], h.timestamps[k], h.tokenConfidences[k],
                          durations ? h.tokenDurations[k] : 0});
    return tokens;
}

std::vector<TimedToken> windowTokens(const AsrManager::InferenceResult& result) {
    std::optional<std::vector<TimedToken>> tokens = decodedTokens(result);
    if (!tokens)
        throw ASRError::processingFailed("Token, timestamp, and confidence arrays are misaligned");
    return std::move(*tokens);
}

ASRResult ChunkProcessor::process(AsrManager& manager,
                                  std::chrono::steady_clock::time_point startTime,
                                  const ProgressHandler& progressHandler,
                                  const std::optional<Language>& language) const {
    const std::int64_t concurrency =
        std::max<std::int64_t>(manager.config().parallelChunkConcurrency, 1);
    const bool melChunkContext = manager.melChunkContext();
    const std::optional<AsrModelVersion> version = manager.adoptedVersion();
    const ChunkLayoutPlanner planner = layoutPlanner();
    ChunkLayout layout;
    std::vector<ChunkStartDecision> starts;
    std::optional<std::int64_t> speechEnd;
    std::vector<std::shared_ptr<AsrManager>> workers =
        makeWorkerPool(manager, concurrency, logger, [&] {
            layout = planner.chunkLayout(melChunkContext, version);
            starts = planner.chunkStarts(layout, melChunkContext, version);
            speechEnd = planner.knownSpeechEnd(version);
        }).value_or(std::vector<std::shared_ptr<AsrManager>>{unowned(manager)});

    // Runs beside the windows; left unasked when fewer than two windows decode, it is awaited
    // when process() returns.
    foundation::TaskGroup<AssemblyInputs> prepared;
    prepared.addTask([vocabulary = manager.vocabulary(), repair = seamGapRepair(*this),
                      repairsSeamGaps = manager.config().seamGapRepair] {
        return AssemblyInputs::of(vocabulary, repair, repairsSeamGaps);
    });

    // Outlives the task group, whose children read the buffers.
    std::vector<WindowBuffer> windowBuffers(workers.size());
    std::deque<std::int64_t> freeWorkers;
    for (std::int64_t w = 0; w < std::int64_t(workers.size()); ++w) freeWorkers.push_back(w);
    std::int64_t inFlight = 0;
    std::vector<std::optional<std::vector<TimedToken>>> results;
    std::int64_t chunkIndex = 0;
    ChunkStartDecision decision = starts.front();
    std::int64_t cursor = decision.start;

    {
        // Leaving this scope by an error cancels the windows still running and waits for
        // every one of them before the error goes on.
        foundation::TaskGroup<TaskResult> group;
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
                planner.windowExtent(chunkIndex, cursor, decision, layout, speechEnd);
            if (!extent) break;

            // The worker first: its buffer takes the window's samples.
            if (freeWorkers.empty()) collectNextResult();
            if (freeWorkers.empty()) freeWorkers.push_back(0);
            const std::int64_t w = freeWorkers.front();
            freeWorkers.pop_front();
            const std::int64_t count = extent->end - extent->readStart;
            const std::span<const float> padded =
                windowBuffers[std::size_t(w)].read(*sampleSource, extent->readStart, count);

            results.emplace_back();
            WindowTask task{.index = chunkIndex,
                            .workerIndex = w,
                            .decoderLayers = windowDecoderLayers,
                            .padded = padded,
                            .sampleCount = count,
                            .contextSamples = extent->contextSamples,
                            .chunkStart = extent->chunkStart,
                            .isLastChunk = extent->isLastChunk,
                            .emitTokensAfterGlobalFrame = extent->emitTokensAfterGlobalFrame,
                            .initialTimeIndexOverride = extent->initialTimeIndexOverride,
                            .language = language};
            group.addTask([task = std::move(task), worker = workers[std::size_t(w)]] {
                return decodeWindow(task, *worker);
            });
            ++inFlight;
            ++chunkIndex;

            if (progressHandler && extent->rawEnd < totalSamples)
                progressHandler(
                    std::min(std::max(double(extent->end) / double(totalSamples), 0.0), 1.0));
            if (extent->rawEnd >= totalSamples) break;

            decision = std::size_t(chunkIndex) < starts.size()
                           ? starts[std::size_t(chunkIndex)]
                           : ChunkStartDecision{cursor + layout.strideSamples, false};
            cursor = decision.start;
            if (freeWorkers.empty() && inFlight >= 1) collectNextResult();
        }
        while (inFlight > 0) {
            foundation::checkCancellation();
            collectNextResult();
        }
    }

    // The extra recognisers, each with its own copies of the vocabulary, are freed beside the
    // assembly, which does not need them.
    if (workers.size() > 1) {
        try {
            foundation::detach([retired = std::move(workers)] {});
        } catch (const std::system_error&) {
            // Freed here instead.
        }
    }

    std::vector<std::vector<TimedToken>> windows;
    for (auto& slot : results)
        if (slot) windows.push_back(std::move(*slot));
    return assembleResult(*this, windows, manager, prepared, language, startTime);
}

ChunkLayoutPlanner ChunkProcessor::layoutPlanner() const {
    return {.sampleSource = sampleSource,
            .totalSamples = totalSamples,
            .overlapSeconds = overlapSeconds,
            .melContextSamples = melContextSamples,
            .noMelWarmupPrefixFrames = noMelWarmupPrefixFrames};
}

}  // namespace tessel::canorus
