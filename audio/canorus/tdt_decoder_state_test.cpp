/*
 * Checks the decoder state's allocation paths, its deep and plain copies, update, and the config
 * defaults. failNextArrayCreations makes the given number of upcoming array creations fail, and
 * each test sets it back to 0 so later allocations succeed.
 */
#include "audio/canorus/tdt_decoder_state.h"

#include <gtest/gtest.h>

#include "audio/canorus/tdt_config.h"
#include "platform/coreml/control.h"

namespace {

using namespace tessel::canorus;
using coreml::MLFeatureValue;
using coreml::MLMultiArray;
using coreml::MLMultiArrayDataType;

bool allEqual(const MLMultiArray& array, double value) {
    for (std::int64_t i = 0; i < array.count(); ++i)
        if (array.value(i) != value) return false;
    return true;
}

TEST(TdtDecoderState, FreshStatesAreZeroWithNothingElse) {
    for (int failures : {0, 1}) {
        SCOPED_TRACE(failures);  // an aligned allocation refused: make falls back to plain arrays
        coreml::control::failNextArrayCreations(failures);
        TdtDecoderState state = TdtDecoderState::make(2);
        coreml::control::failNextArrayCreations(0);
        // Both paths must give the same shape, type and zeros: 2 layers × 1 × 640 = 1280 elements.
        for (const auto& array : {state.hiddenState, state.cellState}) {
            EXPECT_EQ(array->shape(), (std::vector<std::int64_t>{2, 1, 640}));
            EXPECT_EQ(array->dataType(), MLMultiArrayDataType::float32);
            EXPECT_EQ(array->count(), 1280);
            EXPECT_TRUE(allEqual(*array, 0));
        }
        // Two distinct arrays, not one shared by both fields.
        EXPECT_NE(state.hiddenState, state.cellState);
        EXPECT_FALSE(state.lastToken);
        EXPECT_FALSE(state.predictorOutput);
        EXPECT_FALSE(state.timeJump);
    }
    // When even the plain arrays cannot be had, there is no state to return.
    coreml::control::failNextArrayCreations(2);
    // Two refusals reach the aligned attempt and then the first plain array.
    EXPECT_THROW(TdtDecoderState::make(2), coreml::Error);
    coreml::control::failNextArrayCreations(0);
}

TEST(TdtDecoderState, TheInitialiserPassesAllocationFailuresOn) {
    coreml::control::failNextArrayCreations(1);
    // A single refusal suffices: the constructor itself has no fallback.
    EXPECT_THROW(TdtDecoderState(2), coreml::Error);
    coreml::control::failNextArrayCreations(0);
}

TEST(TdtDecoderState, DeepAndPlainCopies) {
    TdtDecoderState state = TdtDecoderState::make(2);
    // Distinct values per element, so the sampled comparison below would catch a shifted or
    // partial copy.
    for (std::int64_t i = 0; i < 1280; ++i) {
        state.hiddenState->setValue(i, double(i));
        state.cellState->setValue(i, -double(i));
    }
    state.lastToken = 77;
    state.timeJump = -4;
    state.predictorOutput = MLMultiArray::make({1, 640, 1}, MLMultiArrayDataType::float32);

    TdtDecoderState copy = TdtDecoderState::from(state);
    EXPECT_NE(copy.hiddenState, state.hiddenState);
    EXPECT_NE(copy.cellState, state.cellState);
    for (std::int64_t i = 0; i < 1280; i += 97) {
        EXPECT_EQ(copy.hiddenState->value(i), double(i));
        EXPECT_EQ(copy.cellState->value(i), -double(i));
    }
    EXPECT_EQ(copy.lastToken, 77);
    EXPECT_EQ(copy.timeJump, -4);
    EXPECT_FALSE(copy.predictorOutput);
    // Writing through the deep copy leaves the source at its own value 3.
    copy.hiddenState->setValue(3, 1000);
    EXPECT_EQ(state.hiddenState->value(3), 3.0);

    TdtDecoderState plain = state;  // shares the arrays
    plain.hiddenState->setValue(3, 1000);
    // The 1000 written through the plain copy is visible in the source.
    EXPECT_EQ(state.hiddenState->value(3), 1000.0);

    coreml::control::failNextArrayCreations(1);
    // One refusal makes from fail, as its first array cannot be created.
    EXPECT_THROW(TdtDecoderState::from(state), coreml::Error);
    coreml::control::failNextArrayCreations(0);
}

TEST(TdtDecoderState, UpdateTakesWhatTheOutputHas) {
    TdtDecoderState state = TdtDecoderState::make(2);
    const auto cell = state.cellState;
    auto h = MLMultiArray::make({2, 1, 640}, MLMultiArrayDataType::float32);
    state.update(coreml::MLDictionaryFeatureProvider({{"h_out", MLFeatureValue(h)}}));
    // update adopts the output's array itself, compared by pointer, and leaves the field of the
    // absent c_out alone.
    EXPECT_EQ(state.hiddenState, h);
    EXPECT_EQ(state.cellState, cell);
    state.update(coreml::MLDictionaryFeatureProvider({{"c_out", MLFeatureValue(std::int64_t(3))}}));
    EXPECT_EQ(state.cellState, cell);  // not a multi-array: left as it was
}

TEST(TdtConfig, Defaults) {
    TdtConfig config = TdtConfig::defaultConfig();
    // Two calls compare equal, and the change to the copy below must not reach later calls.
    EXPECT_EQ(config, TdtConfig::defaultConfig());
    EXPECT_TRUE(config.includeTokenDuration);
    EXPECT_EQ(config.maxSymbolsPerStep, 10);
    EXPECT_EQ(config.durationBins, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(config.blankId, 8192);
    EXPECT_EQ(config.boundarySearchFrames, 20);
    EXPECT_EQ(config.maxTokensPerChunk, 150);
    EXPECT_EQ(config.consecutiveBlankLimit, 5);
    config.maxTokensPerChunk = 3;
    EXPECT_EQ(TdtConfig::defaultConfig().maxTokensPerChunk, 150);
    TdtConfig unchecked(false, -1, {}, -5, 0, 0, 0);  // stored without validation
    EXPECT_EQ(unchecked.maxSymbolsPerStep, -1);
    EXPECT_EQ(unchecked.blankId, -5);
}

}  // namespace
