/*
 * Exercises TdtModelInference's decoding steps: copying a decoder projection into a padded step
 * buffer, mapping duration bins, clamping token confidences, running a decoder step, and reading
 * the joint's three outputs. Scripted models stand in for real ones, and each has a behaviour
 * registered under a kind name. The ModelSteps fixture writes a model folder for a kind into a
 * scratch folder and loads it through MLModel::load, so a kind must be registered before load is
 * called. TearDown unregisters both kinds so that no registration carries over into the next test.
 */
#include "audio/canorus/tdt_model_inference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/canorus/ane_memory.h"
#include "audio/canorus/asr_error.h"
#include "audio/canorus/testing/decoding_test_models.h"
#include "audio/canorus/testing/test_support.h"
#include "platform/coreml/control.h"
#include "platform/coreml/scripted_kinds.h"

namespace {

using namespace tessel::canorus;
using coreml::MLModel;
using coreml::MLMultiArray;
using coreml::MLMultiArrayDataType;
using Shape = std::vector<std::int64_t>;

using testsupport::failure;

// The tests below expect a hidden-axis stride of 16 elements here, so the 640 values lie padded
// rather than contiguous, and reads must go through value(i) rather than raw memory.
std::shared_ptr<MLMultiArray> decoderStep() {
    return ANEMemoryUtils::createAlignedArray({1, 640, 1}, MLMultiArrayDataType::float32, true);
}

TEST(NormalizeDecoderProjection, BothLayoutsFillTheStepAlike) {
    // The hidden size of 640 may sit on axis 1 or axis 2. Both layouts must land in the step in
    // the same logical order.
    for (Shape shape : {Shape{1, 640, 1}, Shape{1, 1, 640}}) {
        auto projection = MLMultiArray::make(shape, MLMultiArrayDataType::float32);
        for (std::int64_t i = 0; i < 640; ++i) projection->setValue(i, double(i) + 0.5);
        auto step = decoderStep();
        EXPECT_EQ(step->strides()[1], 16);  // padded: elements 16 apart
        // When a destination is passed in, that same array object is returned, filled in place.
        EXPECT_EQ(TdtModelInference::normalizeDecoderProjection(*projection, step), step);
        // ASSERT stops at the first wrong element instead of reporting all 640.
        for (std::int64_t i = 0; i < 640; ++i) ASSERT_EQ(step->value(i), double(i) + 0.5);
    }
    // Without a destination, a new aligned one.
    auto projection = MLMultiArray::make({1, 640, 1}, MLMultiArrayDataType::float32);
    projection->setValue(639, 9);
    // With no destination given, a new array is made with the same padded layout as decoderStep:
    // 10240 = 640 × 16 for the batch stride.
    auto made = TdtModelInference::normalizeDecoderProjection(*projection);
    EXPECT_EQ(made->shape(), (Shape{1, 640, 1}));
    EXPECT_EQ(made->strides(), (Shape{10240, 16, 1}));
    EXPECT_EQ(made->value(639), 9.0);
}

// Each case is refused with its own message. A time axis other than 1 is reported whichever axis
// holds the hidden size: [1, 640, 640] has 640 on axis 1, and [1, 2, 640] has it on axis 2. When
// neither axis holds 640, as in [1, 320, 1], the hidden size itself is reported.
TEST(NormalizeDecoderProjection, Refusals) {
    struct Case {
        Shape shape;
        MLMultiArrayDataType type;
        Shape destination;
        std::string message;
    };
    const auto f32 = MLMultiArrayDataType::float32;
    const Case cases[] = {
        {{1, 640}, f32, {1, 640, 1}, "Invalid decoder projection rank: [1, 640]"},
        {{2, 640, 1}, f32, {1, 640, 1}, "Unsupported decoder batch dimension: 2"},
        {{1, 640, 1},
         MLMultiArrayDataType::float16,
         {1, 640, 1},
         "Unsupported decoder projection type: Float16"},
        {{1, 320, 1}, f32, {1, 640, 1}, "Decoder projection hidden size mismatch: [1, 320, 1]"},
        {{1, 640, 640}, f32, {1, 640, 1}, "Decoder projection time axis must be 1: [1, 640, 640]"},
        {{1, 2, 640}, f32, {1, 640, 1}, "Decoder projection time axis must be 1: [1, 2, 640]"},
        {{1, 640, 1}, f32, {1, 640, 2}, "Prepared decoder step shape mismatch: 1x640x2"},
        {{1, 640, 1}, f32, {640}, "Prepared decoder step shape mismatch: 640"},
    };
    for (const Case& c : cases) {
        auto projection = MLMultiArray::make(c.shape, c.type);
        auto destination = MLMultiArray::make(c.destination, f32);
        EXPECT_EQ(failure([&] {
                      TdtModelInference::normalizeDecoderProjection(*projection, destination);
                  }),
                  c.message);
    }
    // A destination of the right shape but int32 type gets the same shape-mismatch text as a
    // wrongly shaped destination.
    auto projection = MLMultiArray::make({1, 640, 1}, f32);
    EXPECT_EQ(failure([&] {
                  TdtModelInference::normalizeDecoderProjection(
                      *projection, MLMultiArray::make({1, 640, 1}, MLMultiArrayDataType::int32));
              }),
              "Prepared decoder step shape mismatch: 1x640x1");
}

// mapDurationBin returns bins[index] rather than the index itself, so index 0 over {7, 9} gives 7.
// Indices below 0 or at or beyond the size are refused.
TEST(TdtSteps, DurationBinsAndConfidence) {
    const std::vector<std::int64_t> bins = {0, 1, 2, 3, 4};
    EXPECT_EQ(TdtDurationMapping::mapDurationBin(4, bins), 4);
    EXPECT_EQ(TdtDurationMapping::mapDurationBin(0, {7, 9}), 7);
    EXPECT_EQ(failure([&] { TdtDurationMapping::mapDurationBin(5, bins); }),
              "Duration bin index out of range: 5");
    EXPECT_EQ(failure([&] { TdtDurationMapping::mapDurationBin(-1, bins); }),
              "Duration bin index out of range: -1");

    const float inf = std::numeric_limits<float>::infinity();
    // Probabilities are clamped into [0, 1]. NaN and both infinities give 0, so +inf does not
    // clamp up to 1.
    const std::pair<float, float> confidences[] = {
        {1.7f, 1.0f}, {-0.2f, 0.0f}, {0.42f, 0.42f}, {std::nanf(""), 0.0f},
        {inf, 0.0f},  {-inf, 0.0f},  {1.0f, 1.0f},
    };
    for (auto [probability, expected] : confidences)
        EXPECT_EQ(tokenConfidence(probability), expected) << probability;
}

class ModelSteps : public ::testing::Test {
protected:
    // Both kinds are unregistered even when a test registered only one of them.
    void TearDown() override {
        for (const char* kind : {"steps_decoder", "steps_joint"})
            coreml::control::unregisterKind(kind);
    }
    // The folder's model answers with whatever function is registered under `kind` at the time of
    // the call.
    std::shared_ptr<MLModel> load(const std::string& kind, const std::string& role) {
        coreml::control::writeScriptedModel(scratch_.path() / (kind + ".mlmodelc"), kind, role);
        return MLModel::load(scratch_.path() / (kind + ".mlmodelc"), {});
    }
    testsupport::ScratchFolder scratch_;
};

// As the expectations show, the recording decoder echoes each target into its output and raises
// the state by one per step. Two steps therefore leave 2 in both the hidden and the cell state.
TEST_F(ModelSteps, TheDecoderStepWritesTheStateInPlace) {
    auto calls = coreml::control::registerRecordingDecoder("steps_decoder");
    auto decoder = load("steps_decoder", "decoder");
    TdtDecoderState state = TdtDecoderState::make(2);
    // The array pointers are kept so the test can check that the steps wrote into these same
    // arrays rather than replacing them.
    const auto h = state.hiddenState, c = state.cellState;
    TdtStepBuffers buffers = TdtStepBuffers::make(1024);
    TdtModelInference inference;
    auto output = inference.runDecoderStep(411, state, *decoder, buffers);
    output = inference.runDecoderStep(200, state, *decoder, buffers);
    EXPECT_EQ(output->value(0), 200.0);
    EXPECT_EQ(state.hiddenState, h);
    EXPECT_EQ(state.cellState, c);
    EXPECT_EQ(h->value(1279), 2.0);
    EXPECT_EQ(c->value(0), 2.0);
    ASSERT_EQ(calls->calls().size(), 2u);
    // Each call feeds one target with target_length 1. The second call's h_in reads 1, which is
    // the state the first call left.
    EXPECT_EQ(calls->calls()[0].at("targets").values, std::vector<double>{411});
    EXPECT_EQ(calls->calls()[1].at("target_length").values, std::vector<double>{1});
    EXPECT_EQ(calls->calls()[1].at("h_in").values[0], 1.0);

    // A plain copy shares the arrays: a step through it moves the original on as well.
    TdtDecoderState plain = state;
    // The plain copy shares arrays with `state`, so this step raises the original from 2 to 3.
    inference.runDecoderStep(5, plain, *decoder, buffers);
    EXPECT_EQ(state.hiddenState->value(0), 3.0);
    // from() gives independent arrays. Its step raises `deep` from 3 to 4 and leaves the original
    // at 3.
    TdtDecoderState deep = TdtDecoderState::from(state);
    inference.runDecoderStep(5, deep, *decoder, buffers);
    EXPECT_EQ(state.hiddenState->value(0), 3.0);
    EXPECT_EQ(deep.hiddenState->value(0), 4.0);
}

TEST_F(ModelSteps, ADecoderWithoutItsOutputFails) {
    testsupport::registerFunctionKind(
        "steps_decoder", [](const coreml::MLFeatureProvider&) { return testsupport::Outputs{}; });
    auto decoder = load("steps_decoder", "decoder");
    TdtDecoderState state = TdtDecoderState::make(2);
    EXPECT_EQ(failure([&] {
                  TdtModelInference().runDecoderStep(1, state, *decoder,
                                                     TdtStepBuffers::make(1024));
              }),
              "Invalid decoder output");
}

// A joint answering with the given outputs, to show how each is read.
void registerJoint(testsupport::Outputs outputs) {
    // Every call returns the same captured arrays, whatever the inputs.
    testsupport::registerFunctionKind(
        "steps_joint", [outputs](const coreml::MLFeatureProvider&) { return outputs; });
}

// Fills every element of a new array with `value`. The default shape is a single element.
std::shared_ptr<MLMultiArray> one(MLMultiArrayDataType type, double value,
                                  Shape shape = {1, 1, 1}) {
    auto array = MLMultiArray::make(shape, type);
    for (std::int64_t i = 0; i < array->count(); ++i) array->setValue(i, value);
    return array;
}

TEST_F(ModelSteps, TheJointStepReadsItsThreeOutputs) {
    const auto i32 = MLMultiArrayDataType::int32, f32 = MLMultiArrayDataType::float32;
    auto encoder = MLMultiArray::make({1, 1024, 4}, f32);
    // In [1, 1024, 4] the flat index is h × 4 + t. So frame 2 of hidden unit h holds h, and every
    // other frame holds the value the array was made with.
    for (std::int64_t h = 0; h < 1024; ++h) encoder->setValue(h * 4 + 2, double(h));
    EncoderFrameView view(encoder, 4, 1024);
    TdtStepBuffers buffers = TdtStepBuffers::make(1024);
    // The provider hands back the step buffers themselves, not copies, so whatever is written into
    // them before a joint call is what the joint reads. An unknown feature name yields nothing.
    ReusableJointInputProvider provider(buffers.encoderStep, buffers.decoderStep);
    EXPECT_EQ(provider.featureNames(), (std::set<std::string>{"decoder_step", "encoder_step"}));
    EXPECT_EQ(provider.featureValue("decoder_step")->multiArrayValue(), buffers.decoderStep);
    EXPECT_FALSE(provider.featureValue("other"));

    struct Case {
        const char* name;
        testsupport::Outputs outputs;
        bool backed;
        std::string message;  // empty: succeeds with token 8192, probability 0.5, bin 3
    };
    // The "backed" flag decides whether the backing arrays from the step buffers are passed in.
    // Unbacked outputs are read in their own element type: float ids and a float64 duration both
    // parse. A shape with two durations, or a NaN id, is refused.
    const Case cases[] = {
        {"int32",
         {{"token_id", one(i32, 8192)}, {"token_prob", one(f32, 0.5)}, {"duration", one(i32, 3)}},
         true,
         ""},
        // Outputs the model leaves unbacked are read by their own type.
        {"float ids",
         {{"token_id", one(f32, 8192)},
          {"token_prob", one(f32, 0.5)},
          {"duration", one(MLMultiArrayDataType::float64, 3)}},
         false,
         ""},
        {"no token",
         {{"token_prob", one(f32, 0.5)}, {"duration", one(i32, 3)}},
         true,
         "Joint decision output missing token_id"},
        {"no probability",
         {{"token_id", one(i32, 1)}},
         true,
         "Joint decision output missing token_prob"},
        {"no duration",
         {{"token_id", one(i32, 1)}, {"token_prob", one(f32, 0.5)}},
         true,
         "Joint decision output missing duration"},
        {"two durations",
         {{"token_id", one(i32, 1)},
          {"token_prob", one(f32, 0.5)},
          {"duration", one(i32, 3, {1, 1, 2})}},
         false,
         "Joint decision returned unexpected tensor shapes"},
        {"NaN token",
         {{"token_id", one(f32, std::nan(""))},
          {"token_prob", one(f32, 0.5)},
          {"duration", one(i32, 3)}},
         false,
         "Joint decision output token_id holds no integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registerJoint(c.outputs);
        auto joint = load("steps_joint", "joint");
        TdtModelInference inference;
        // Frame 2 is requested. The encoder step's axis-1 stride tells the copy how far apart the
        // padded elements lie.
        auto run = [&] {
            return inference.runJointPrepared(
                view, 2, *buffers.decoderStep, *joint, *buffers.encoderStep,
                static_cast<float*>(buffers.encoderStep->dataPointer()),
                buffers.encoderStep->strides()[1], provider,
                c.backed ? buffers.tokenIdBacking : nullptr,
                c.backed ? buffers.probabilityBacking : nullptr,
                c.backed ? buffers.durationBacking : nullptr);
        };
        // A failing case checks only its message and skips the value checks.
        if (!c.message.empty()) {
            EXPECT_EQ(failure(run), c.message);
            continue;
        }
        TdtJointDecision decision = run();
        EXPECT_EQ(decision.token, 8192);
        EXPECT_EQ(decision.probability, 0.5f);
        EXPECT_EQ(decision.durationBin, 3);
        // Frame 2 reached the padded joint input, and the backings hold the answer.
        EXPECT_EQ(buffers.encoderStep->value(1023), 1023.0);
        if (c.backed) {
            EXPECT_EQ(buffers.durationBacking->value(0), 3.0);
        }
    }
    // The view has 4 frames, so frame 4 is the first one out of range.
    EXPECT_EQ(failure([&] {
                  TdtModelInference().runJointPrepared(
                      view, 4, *buffers.decoderStep, *load("steps_joint", "joint"),
                      *buffers.encoderStep, static_cast<float*>(buffers.encoderStep->dataPointer()),
                      16, provider, nullptr, nullptr, nullptr);
              }),
              "Encoder frame index out of range: 4");
}

}  // namespace
