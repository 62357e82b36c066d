/*
 * Greedy TDT decoding of one window. A start frame is chosen, and the decoder is primed or resumed
 * from the state. Each joint step at frame t then yields a token, a confidence and a duration in
 * frames, and these decide how far t moves. Blanks skip ahead without the decoder; each other
 * token is recorded and fed to the decoder, whose output is cached in the state for the next joint
 * step. A last window adds a short flush near the final frames, and a hand-over writes lastToken,
 * timeJump and the cache back into the state.
 */
#include "audio/canorus/tdt_decoder.h"

#include <algorithm>
#include <limits>

#include "audio/canorus/ane_memory.h"
#include "platform/foundation/tasks.h"

namespace tessel::canorus {
namespace {

// Frame arithmetic saturates: out-of-range settings end the loop instead of wrapping.
std::int64_t add(std::int64_t a, std::int64_t b) {
    // The sign of b picks the bound, since overflow can only go its way: add(INT64_MAX, 1) gives
    // INT64_MAX.
    std::int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

TdtHypothesis untouched(const TdtDecoderState& state) {
    TdtHypothesis hypothesis;
    hypothesis.decState = state;
    return hypothesis;
}

}  // namespace

TdtHypothesis TdtDecoderV3::decodeWithTimings(
    const std::shared_ptr<coreml::MLMultiArray>& encoderOutput, std::int64_t encoderSequenceLength,
    std::int64_t actualAudioFrames, const coreml::MLModel& decoderModel,
    const coreml::MLModel& jointModel, TdtDecoderState& state, std::int64_t contextFrameAdjustment,
    bool isLastChunk, std::int64_t globalFrameOffset, const std::optional<Language>& /*language*/,
    const Vocabulary* /*vocabulary*/, const std::set<std::int64_t>* punctuationTokenIds,
    std::optional<std::int64_t> emitTokensAfterGlobalFrame,
    std::optional<std::int64_t> initialTimeIndexOverride) const {
    const TdtConfig& tdt = config.tdtConfig;
    const std::int64_t blank = tdt.blankId;

    // Preparation.
    if (encoderSequenceLength < 2) return untouched(state);
    // Built only after the length check, so windows of 0 or 1 frames reach neither the view nor a
    // model.
    const EncoderFrameView view(encoderOutput, encoderSequenceLength, config.encoderHiddenSize);
    const std::int64_t n = view.count;
    std::int64_t t0;
    if (initialTimeIndexOverride) {
        t0 = *initialTimeIndexOverride;
    } else if (state.timeJump) {
        // Example: timeJump 4 with adjustment 3 starts at 7; timeJump -10 with adjustment 2 gives
        // -8, clamped to 0.
        t0 = *state.timeJump == 0 && contextFrameAdjustment == 0
                 ? 25
                 : std::max<std::int64_t>(0, add(*state.timeJump, contextFrameAdjustment));
    } else {
        t0 = contextFrameAdjustment;
    }
    // L bounds the loop and n bounds only the flush's frame picks. A negative start passes the
    // check below and fails at the first joint step with the view's range error.
    const std::int64_t L = std::min(encoderSequenceLength, actualAudioFrames);
    const std::int64_t last = L - 1;
    if (t0 >= L) return untouched(state);

    TdtHypothesis hypothesis;
    hypothesis.decState = state;
    hypothesis.lastToken = state.lastToken;

    const TdtStepBuffers buffers = TdtStepBuffers::make(config.encoderHiddenSize);
    const ReusableJointInputProvider provider(buffers.encoderStep, buffers.decoderStep);
    const std::int64_t encoderStride = buffers.encoderStep->strides()[1];
    float* const encoderDestination = static_cast<float*>(buffers.encoderStep->dataPointer());

    // Priming zeroes the arrays in place, which decState sees too since it shares them, then runs
    // the decoder once on the blank.
    const bool primed = !state.lastToken && !state.predictorOutput;
    if (primed) {
        resetData(*state.hiddenState, 0);
        resetData(*state.cellState, 0);
        state.predictorOutput = modelInference.runDecoderStep(blank, state, decoderModel, buffers);
    }

    std::int64_t label = state.lastToken.value_or(blank);
    // The decoder output for `label` in decoderStep: the cached one, or a new decoder run that
    // is then cached, so that the decoder never runs twice for one token.
    auto prepareDecoderStep = [&] {
        if (!state.predictorOutput)
            state.predictorOutput =
                modelInference.runDecoderStep(label, state, decoderModel, buffers);
        TdtModelInference::normalizeDecoderProjection(*state.predictorOutput, buffers.decoderStep);
    };
    struct Step {
        std::int64_t token;
        float confidence;
        std::int64_t duration;  // frames, from the duration bin
    };
    auto jointStep = [&](std::int64_t frame) {
        TdtJointDecision decision = modelInference.runJointPrepared(
            view, frame, *buffers.decoderStep, jointModel, *buffers.encoderStep, encoderDestination,
            encoderStride, provider, buffers.tokenIdBacking, buffers.probabilityBacking,
            buffers.durationBacking);
        return Step{decision.token, tokenConfidence(decision.probability),
                    TdtDurationMapping::mapDurationBin(decision.durationBin, tdt.durationBins)};
    };
    auto record = [&](std::int64_t token, std::int64_t frame, float confidence,
                      std::int64_t duration) {
        // With offset 90 and threshold 100, a token at frame 2 (global 92) is suppressed and one
        // at frame 12 (global 102) is emitted; both feed the decoder.
        const std::int64_t g = add(frame, globalFrameOffset);
        if (!emitTokensAfterGlobalFrame || g >= *emitTokensAfterGlobalFrame) {
            hypothesis.ySequence.push_back(token);
            hypothesis.timestamps.push_back(g);
            hypothesis.tokenConfidences.push_back(confidence);
            hypothesis.tokenDurations.push_back(duration);
            hypothesis.score += confidence;
        } else {
            hypothesis.suppressedTokens.push_back(token);
            hypothesis.suppressedTimestamps.push_back(g);
        }
        hypothesis.lastToken = token;
        state.predictorOutput = modelInference.runDecoderStep(token, state, decoderModel, buffers);
        label = token;
    };

    // Main loop.
    std::int64_t t = t0;
    std::int64_t lastEmissionFrame = -1;
    std::int64_t symbolsAtFrame = 0;
    std::int64_t emitted = 0;
    while (t < L) {
        foundation::checkCancellation();
        prepareDecoderStep();
        Step step = jointStep(t);
        // With durations of 0, frame f emits once with 0 and once with the duration raised to 1,
        // so two tokens per frame.
        if (step.token != blank && step.duration == 0 && t == lastEmissionFrame &&
            symbolsAtFrame > 0)
            step.duration = 1;
        auto advanceOf = [&](const Step& s) {
            return s.token == blank ? std::max<std::int64_t>(1, s.duration) : s.duration;
        };
        std::int64_t advance = advanceOf(step);
        std::int64_t next = add(t, advance);
        // Blanks move on without touching the decoder.
        while (step.token == blank && next < L) {
            t = next;
            foundation::checkCancellation();
            step = jointStep(t);
            advance = advanceOf(step);
            next = add(t, advance);
        }
        // A token whose advance reaches L is dropped, not recorded: at frame 19 of 20 with
        // duration 1, next is 20, and a last window's flush then asks about the final frames
        // again.
        if (next >= L) {
            t = next;
            break;
        }
        // Suppressed tokens count too; the token past the cap is dropped, but its next still feeds
        // timeJump.
        if (++emitted > tdt.maxTokensPerChunk) {
            t = next;
            break;
        }
        record(step.token, t, step.confidence, advance);
        bool force = false;
        // With maxSymbolsPerStep 2 and durations of 0, frame f's second token forces next from f +
        // 1 to f + 2; below 2, 0 included, every token forces an extra frame.
        if (t == lastEmissionFrame) {
            force = ++symbolsAtFrame >= tdt.maxSymbolsPerStep;
        } else if (tdt.maxSymbolsPerStep < 2) {
            force = true;
        } else {
            symbolsAtFrame = 1;
            lastEmissionFrame = t;
        }
        if (force) {
            // Clamped to last, so forcing alone never ends the loop.
            next = std::min(add(next, 1), last);
            symbolsAtFrame = 0;
            lastEmissionFrame = -1;
        }
        t = next;
    }
    const std::int64_t mainLoopEnd = t;

    // End-of-audio flush: a few more joint steps around the last frames.
    if (isLastChunk && tdt.maxSymbolsPerStep >= 1 && tdt.consecutiveBlankLimit >= 1) {
        std::int64_t blanks = 0;
        for (std::int64_t k = 0; k < tdt.maxSymbolsPerStep && blanks < tdt.consecutiveBlankLimit;
             ++k) {
            foundation::checkCancellation();
            prepareDecoderStep();
            // k cycles through min(t, n - 1), the last frame and the one before it, each clamped
            // to n - 1; after t = 20 of 20 that is 19, 19, 18, 19, ...
            const std::int64_t candidates[3] = {std::min(t, n - 1), std::min(n - 1, last),
                                                std::min(n - 1, std::max<std::int64_t>(L - 2, 0))};
            Step step = jointStep(candidates[k % 3]);
            if (step.token == blank) {
                ++blanks;
            } else {
                // Stamped at min(t, last) whatever frame was asked, and counted against no cap.
                record(step.token, std::min(t, last), step.confidence, step.duration);
                blanks = 0;
            }
            t = std::min(add(t, std::max<std::int64_t>(1, step.duration)), L);
        }
    }
    if (isLastChunk) state.predictorOutput.reset();

    // Hand-over.
    if (primed) state.predictorOutput.reset();
    // lastToken and timeJump are written only here, so a failure leaves them as on entry while the
    // arrays and predictorOutput may have changed already.
    if (hypothesis.lastToken) state.lastToken = hypothesis.lastToken;
    static const std::set<std::int64_t> defaultPunctuation(ASRConstants::punctuationTokens.begin(),
                                                           ASRConstants::punctuationTokens.end());
    const std::set<std::int64_t>& punctuation =
        punctuationTokenIds ? *punctuationTokenIds : defaultPunctuation;
    // A cleared cache makes the next window rerun the decoder on this token before its first joint
    // step.
    if (state.lastToken && punctuation.contains(*state.lastToken)) state.predictorOutput.reset();
    if (isLastChunk)
        state.timeJump.reset();
    else
        state.timeJump = add(mainLoopEnd, -L);
    return hypothesis;
}

}  // namespace tessel::canorus
