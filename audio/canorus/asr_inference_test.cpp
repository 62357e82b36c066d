// Single-window inference on scripted models that show what each model was told.

#include <gtest/gtest.h>

#include <fstream>

#include "audio/canorus/asr_error.h"
#include "audio/canorus/asr_manager.h"
#include "audio/canorus/empty_decode_recovery.h"
#include "audio/canorus/ml_array_cache.h"
#include "audio/canorus/model_inputs.h"
#include "audio/canorus/testing/decoding_test_models.h"
#include "platform/foundation/tasks.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"  // cases name what they change

namespace {

using namespace tessel::canorus;
using coreml::MLFeatureValue;
using coreml::MLMultiArray;
using coreml::MLMultiArrayDataType;
using coreml::control::JointStep;
using Policy = AsrManager::InferenceLengthPolicy;
using testsupport::InferenceRig;
using testsupport::JointView;

// The token the scripted joint answers at frames that emit nothing. In ArgumentsReachTheDecoder it
// is also the first token the decoder model is fed.
constexpr std::int32_t blank = 8192;

// Counts pooled arrays of the window's shape and type, so a window array that is not handed back
// shows up as a smaller count.
std::size_t pooledWindows() {
    return sharedMLArrayCache().pooledCount({{1, 240000}, MLMultiArrayDataType::float32});
}

class Inference : public ::testing::Test {
protected:
    // Waits for fire-and-forget tasks, such as the cache prewarm or clearing, so they cannot
    // change pool counts while a test runs.
    void SetUp() override { foundation::waitForDetached(); }
    void TearDown() override { foundation::waitForDetached(); }

    // Every frame the joint was asked about (the decoder state is fresh each time).
    AsrManager::InferenceResult run(const std::vector<float>& samples,
                                    AsrManager::InferenceArguments arguments, Policy policy,
                                    TdtDecoderState& state) {
        // The span only views the caller's vector, which must outlive the call.
        arguments.samples = samples;
        return rig_.manager->runInference(arguments, policy, state);
    }

    InferenceRig rig_;
};

// The cases trace the trimming arithmetic. 100000 becomes 96000 and 33000 becomes 32000, with the
// tail up to the actual length silenced. 20000 rises to the 32000 floor, past its own length, so
// there is nothing to silence. In every case the rig's mel length is audioLength / 160 + 1, for
// example 96000 / 160 + 1 = 601, except that encoderFull declares the mel's full extent, 1501.
TEST_F(Inference, LengthPolicies) {
    struct Case {
        std::int64_t originalLength;
        Policy policy;
        std::int64_t audioLength, frames;
        std::int64_t zeroFrom, zeroTo;  // the silenced range of the window
        double melLength;               // what the encoder was told
    };
    // A default Policy has no bits set, which runInference treats as the actual length.
    const Policy none{}, trimmed = Policy::trimmedTail;
    const Case cases[] = {
        {100000, trimmed, 96000, 75, 96000, 100000, 601},
        {33000, trimmed, 32000, 25, 32000, 33000, 201},
        {20000, trimmed, 32000, 25, 0, 0, 201},  // below the floor: nothing silenced
        {100000, Policy::preprocessorFull, 240000, 79, 0, 0, 1501},
        {5120, none, 5120, 4, 0, 0, 33},
        {100000, Policy::encoderFull | trimmed, 96000, 75, 96000, 100000, 1501},
        {100000, Policy::encoderFull, 100000, 79, 0, 0, 1501},
    };
    const std::vector<float> samples(240000, 0.5f);
    for (const Case& c : cases) {
        // Each failure is labelled with its policy and length, so one loop can cover all seven
        // cases.
        SCOPED_TRACE(c.policy.description() + " " + std::to_string(c.originalLength));
        std::vector<JointView> seen;
        // The joint answers blank at every frame while recording what it was shown, so the last
        // recorded frame reveals how many frames the decoder walked.
        rig_.answer([&](const JointView& view) {
            seen.push_back(view);
            return JointStep{blank, 1.0f, 1};
        });
        // Preprocessor calls accumulate across loop iterations, so this case's call is found by
        // its index.
        const std::size_t callsBefore = rig_.preprocessorCalls->calls().size();
        TdtDecoderState state = TdtDecoderState::make(2);
        auto result = run(samples, {.originalLength = c.originalLength}, c.policy, state);

        const auto call = rig_.preprocessorCalls->calls().at(callsBefore);
        EXPECT_EQ(call.audioLength, c.audioLength);
        ASSERT_EQ(call.signal.size(), 240000u);
        // Every sample of the window is checked, so silencing one sample too many or too few at
        // either edge fails.
        for (std::int64_t i = 0; i < 240000; ++i)
            ASSERT_EQ(call.signal[std::size_t(i)], i >= c.zeroFrom && i < c.zeroTo ? 0.0f : 0.5f)
                << i;
        ASSERT_FALSE(seen.empty());
        // The decoder visits frames 0 to frames − 1, so 75 frames end at frame 74.
        EXPECT_EQ(seen.back().frame, c.frames - 1);  // the decoder was told c.frames frames
        EXPECT_EQ(seen.front().melLength, c.melLength);
        // The rig's encoder reports ceil(mel / 8): 601 gives 76, even though only 75 frames are
        // decoded.
        EXPECT_EQ(result.encoderSequenceLength, (std::int64_t(c.melLength) + 7) / 8);
        EXPECT_EQ(state.timeJump, 0);
    }
    // Trimming worked on a copy, so the caller's buffer keeps its values.
    EXPECT_EQ(samples, std::vector<float>(240000, 0.5f));  // the caller's window is untouched
}

TEST_F(Inference, ArgumentsReachTheDecoder) {
    // Tokens are emitted at local frames 1 and 4. With globalFrameOffset 50 they land at global
    // frames 51 and 54, and emitTokensAfterGlobalFrame 52 suppresses only the first.
    rig_.answer([](const JointView& view) {
        if (view.frame == 1 || view.frame == 4)
            return JointStep{std::int32_t(300 + view.frame), 0.9f, 1};
        return JointStep{blank, 1.0f, 1};
    });
    TdtDecoderState state = TdtDecoderState::make(2);
    const std::vector<float> samples(240000, 0.0f);
    auto result = run(samples,
                      {.originalLength = 12800,
                       .actualAudioFrames = 8,
                       .globalFrameOffset = 50,
                       .emitTokensAfterGlobalFrame = 52},
                      {}, state);
    EXPECT_EQ(result.hypothesis.suppressedTokens, std::vector<std::int64_t>{301});
    EXPECT_EQ(result.hypothesis.suppressedTimestamps, std::vector<std::int64_t>{51});
    EXPECT_EQ(result.hypothesis.ySequence, std::vector<std::int64_t>{304});
    EXPECT_EQ(result.hypothesis.timestamps, std::vector<std::int64_t>{54});
    EXPECT_EQ(state.lastToken, 304);
    EXPECT_EQ(state.timeJump, 0);  // 8 frames, not the 10 the length would give
    // The decoder model is fed blank to start and then each emitted token, the suppressed 301
    // included.
    EXPECT_EQ(rig_.decoderTokens->tokens(), (std::vector<std::int64_t>{blank, 301, 304}));

    // A start override and a last window: the flush runs and no time jump is left.
    TdtDecoderState last = TdtDecoderState::make(2);
    // Starting at time index 3 passes frame 1 by, so only 304 is expected.
    result =
        run(samples, {.originalLength = 12800, .isLastChunk = true, .initialTimeIndexOverride = 3},
            {}, last);
    EXPECT_EQ(result.hypothesis.ySequence, std::vector<std::int64_t>{304});
    EXPECT_FALSE(last.timeJump);
}

TEST_F(Inference, PolicyTexts) {
    // Value 3 (encoderFull+preprocessorFull) is not listed; description orders names by member,
    // not by bit value.
    const std::pair<std::uint32_t, const char*> texts[] = {
        {0, "actual"},
        {1, "encoderFull"},
        {2, "preprocessorFull"},
        {4, "trimmedTail"},
        {5, "encoderFull+trimmedTail"},
        {6, "preprocessorFull+trimmedTail"},
        {7, "encoderFull+preprocessorFull+trimmedTail"},
    };
    for (auto [bits, text] : texts) EXPECT_EQ(Policy{bits}.description(), text);
    std::vector<std::uint32_t> order;
    // The recovery policies must come in this order: the three single members, then trimmedTail
    // paired with each of the others.
    for (Policy policy : emptyDecodeRecoveryPolicies()) order.push_back(policy.rawValue);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 4, 5, 6}));
}

TEST_F(Inference, DeclaringTheFullMelLength) {
    auto provider = [](std::vector<std::int64_t> melShape, bool withLength) {
        std::vector<std::pair<std::string, std::shared_ptr<MLMultiArray>>> pairs = {
            {"mel", MLMultiArray::make(melShape, MLMultiArrayDataType::float32)},
            {"other", MLMultiArray::make({2}, MLMultiArrayDataType::float32)}};
        if (withLength) {
            auto length = MLMultiArray::make({1}, MLMultiArrayDataType::int32);
            length->setValue(0, 3);
            pairs.emplace_back("mel_length", length);
        }
        return std::shared_ptr<coreml::MLFeatureProvider>(createFeatureProvider(pairs));
    };
    // The mel's time extent is its last dimension, 1501, in a three-dimensional [1, 32, 1501]
    // array.
    auto full = provider({1, 32, 1501}, true);
    auto declared = declaringFullMelLength(full);
    // A new provider is returned, and the original still holds its length of 3.
    EXPECT_NE(declared, full);
    auto length = declared->featureValue("mel_length")->multiArrayValue();
    EXPECT_EQ(length->value(0), 1501.0);
    EXPECT_EQ(length->dataType(), MLMultiArrayDataType::int32);
    EXPECT_EQ(full->featureValue("mel_length")->multiArrayValue()->value(0), 3.0);
    // Features other than "mel_length" are shared with the original, not copied.
    EXPECT_EQ(declared->featureValue("other")->multiArrayValue(),
              full->featureValue("other")->multiArrayValue());
    // A four-dimensional or two-dimensional mel, or one without "mel_length", gives back the very
    // provider that was passed in.
    for (auto unchanged : {provider({1, 1, 32, 1501}, true), provider({1, 1501}, true),
                           provider({1, 32, 1501}, false)})
        EXPECT_EQ(declaringFullMelLength(unchanged), unchanged);

    // A later pair of the same name replaces an earlier one.
    auto a = MLMultiArray::make({1}, MLMultiArrayDataType::int32);
    auto b = MLMultiArray::make({1}, MLMultiArrayDataType::int32);
    EXPECT_EQ(createFeatureProvider({{"x", a}, {"x", b}})->featureValue("x")->multiArrayValue(), b);
}

// Writes an encoder manifest of the length-encoder kind declaring `inputs`.
std::shared_ptr<coreml::MLModel> encoderDeclaring(const std::filesystem::path& folder,
                                                  const std::vector<std::string>& inputs) {
    // The manifest names the kind "rig_encoder", so loading picks whatever behaviour the test has
    // registered under that kind; each declared input is float32 with three free dimensions.
    std::filesystem::create_directories(folder);
    std::string declared;
    for (const std::string& name : inputs)
        declared += std::string(declared.empty() ? "" : ", ") + "{\"name\": \"" + name +
                    "\", \"shape\": [-1, -1, -1], \"type\": \"float32\"}";
    std::ofstream(folder / "manifest.json")
        << "{\"format\": \"tessel.mlmodelc\", \"formatVersion\": 1, \"kind\": \"rig_encoder\", "
           "\"inputs\": ["
        << declared
        << "], \"outputs\": [{\"name\": \"encoder\", \"shape\": [1, -1, -1], \"type\": "
           "\"float32\"}], \"parameters\": {}}";
    return coreml::MLModel::load(folder, {});
}

TEST_F(Inference, EncoderInputsComeFromThePreprocessorOutputThenItsInput) {
    auto output = std::shared_ptr<coreml::MLFeatureProvider>(createFeatureProvider(
        {{"mel", MLMultiArray::make({1, 1, 4}, MLMultiArrayDataType::float32)},
         {"mel_length", MLMultiArray::make({1}, MLMultiArrayDataType::int32)}}));
    auto audioLength = MLMultiArray::make({1}, MLMultiArrayDataType::int32);
    auto input = createFeatureProvider(
        {{"audio_signal", MLMultiArray::make({1, 8}, MLMultiArrayDataType::float32)},
         {"audio_length", audioLength}});
    const auto folder = rig_.scratch.path() / "encoders";

    auto usual = encoderDeclaring(folder / "usual", {"mel", "mel_length"});
    // When the preprocessor's output already holds every declared input, that output is passed
    // through unchanged.
    EXPECT_EQ(prepareEncoderInput(*usual, output, *input), output);

    auto mixed = encoderDeclaring(folder / "mixed", {"mel", "audio_length"});
    // "mel" comes from the preprocessor's output and "audio_length" from its input, and the fed
    // provider holds exactly the declared names.
    auto fed = prepareEncoderInput(*mixed, output, *input);
    EXPECT_EQ(fed->featureNames(), (std::set<std::string>{"audio_length", "mel"}));
    EXPECT_EQ(fed->featureValue("audio_length")->multiArrayValue(), audioLength);

    auto missing = encoderDeclaring(folder / "missing", {"mel", "speaker"});
    try {
        prepareEncoderInput(*missing, output, *input);
        // Reached only when the call returns normally instead of throwing.
        ADD_FAILURE() << "no failure";
    } catch (const ASRError& e) {
        EXPECT_EQ(e.message(),
                  "Missing required encoder input: speaker. Available inputs: mel, mel_length, "
                  "fallback inputs: audio_length, audio_signal");
    }
}

TEST_F(Inference, FailuresGiveTheWindowArrayBack) {
    struct Case {
        const char* name;
        // A case with no outputs registers the length encoder instead of a fixed-output function.
        testsupport::Outputs encoderOutputs;  // empty: the rig's encoder
        bool withModels;
        bool cancelled;
        std::string description;
    };
    auto ints = [](std::vector<std::int64_t> shape) {
        return MLMultiArray::make(shape, MLMultiArrayDataType::int32);
    };
    auto encoded = MLMultiArray::make({1, 1024, 4}, MLMultiArrayDataType::float32);
    const Case cases[] = {
        {"no encoder output",
         {{"encoder_length", ints({1})}},
         true,
         false,
         "ASR processing failed: Invalid encoder output"},
        {"no length",
         {{"encoder", encoded}},
         true,
         false,
         "ASR processing failed: Invalid encoder output length"},
        {"empty length",
         {{"encoder", encoded}, {"encoder_length", ints({0})}},
         true,
         false,
         "ASR processing failed: Invalid encoder output length"},
        {"no models", {}, false, false, "AsrManager not initialized. Call initialize() first."},
        {"cancelled", {}, true, true, "the task was cancelled"},
    };
    const std::vector<float> samples(240000, 0.25f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Registration replaces the "rig_encoder" behaviour for this case; the manager loads its
        // models afterwards, so it picks up this behaviour.
        if (!c.encoderOutputs.empty())
            testsupport::registerFunctionKind(
                "rig_encoder",
                [outputs = c.encoderOutputs](const coreml::MLFeatureProvider&) { return outputs; });
        else
            testsupport::registerLengthEncoder("rig_encoder");
        AsrManager manager(ASRConfig::defaultConfig());
        if (c.withModels) manager.loadModels(AsrModels::loadLocal(rig_.scratch.path() / "set"));
        // The new manager's prewarm runs detached; waiting lets it finish before the pool is
        // counted, so it cannot add arrays during the case.
        foundation::waitForDetached();
        const std::size_t pooled = pooledWindows();
        std::string description;
        foundation::TaskGroup<int> group;
        // Cancelling before the task is added makes the first checkCancellation throw, after the
        // window array is already taken.
        if (c.cancelled) group.cancelAll();
        group.addTask([&] {
            TdtDecoderState state = TdtDecoderState::make(2);
            manager.runInference({.samples = samples}, {}, state);
            return 0;
        });
        try {
            // next rethrows the task's exception, whose text is compared with the expected one.
            group.next();
        } catch (const std::exception& e) {
            description = e.what();
        }
        EXPECT_EQ(description, c.description);
        // Whatever path failed, the pool holds as many windows as before the run.
        EXPECT_EQ(pooledWindows(), pooled);
    }
    // After clean-up, too.
    rig_.manager->cleanup();
    foundation::waitForDetached();
    TdtDecoderState state = TdtDecoderState::make(2);
    EXPECT_THROW(run(samples, {}, {}, state), ASRError);
}

}  // namespace
