/*
 * Exercises the scripted model kinds through the real loader: each test registers kinds, writes
 * their manifest folders into a fresh temporary folder, loads them with MLModel::load and checks
 * both the answers and what the recordings captured. The second test chains preprocessor, encoder
 * and decoder the way the speech engine does, so its sizes follow from the arithmetic in
 * scripted_kinds.h.
 */
#include "platform/coreml/scripted_kinds.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/coreml/control.h"

namespace {

namespace fs = std::filesystem;
using namespace coreml;

class ScriptedModels : public ::testing::Test {
protected:
    void SetUp() override {
        // A random suffix keeps the folders of tests running side by side in one temporary
        // directory apart.
        folder_ =
            fs::temp_directory_path() / ("scripted_" + std::to_string(std::random_device()()));
    }
    void TearDown() override {
        fs::remove_all(folder_);
        // Every kind a test here may register is dropped, so the next test can register the same
        // names again.
        for (const char* kind : {"test_joint", "test_decoder", "test_preprocessor", "test_encoder"})
            control::unregisterKind(kind);
    }
    // An int32 array of the given shape whose element 0 is value and whose other elements are
    // zero.
    std::shared_ptr<MLMultiArray> scalar(double value, std::vector<std::int64_t> shape) {
        auto array = MLMultiArray::make(std::move(shape), MLMultiArrayDataType::int32);
        array->setValue(0, value);
        return array;
    }
    fs::path folder_;
};

TEST_F(ScriptedModels, AJointFollowsItsScriptFrameByFrame) {
    control::JointScript script;
    // Frame 3 has two steps; every other frame falls back to script.otherwise, whose defaults are
    // token 8192, probability 1 and duration 1.
    script.frames[3] = {{17, 0.9f, 0}, {8192, 1.0f, 2}};
    auto recording = control::registerScriptedJoint("test_joint", script);
    control::writeScriptedModel(folder_ / "Joint.mlmodelc", "test_joint", "joint");
    auto joint = MLModel::load(folder_ / "Joint.mlmodelc", {});

    // Asks the joint once with frame in element 0 of encoder_step, the element the scripted joint
    // reads its frame from; decoder_step stays all zeros.
    auto ask = [&](double frame) {
        auto encoderStep = MLMultiArray::make({1, 1024, 1}, MLMultiArrayDataType::float32);
        encoderStep->setValue(0, frame);
        auto out = joint->prediction(MLDictionaryFeatureProvider(
            {{"encoder_step", MLFeatureValue(encoderStep)},
             {"decoder_step",
              MLFeatureValue(MLMultiArray::make({1, 640, 1}, MLMultiArrayDataType::float32))}}));
        return std::tuple(out->featureValue("token_id")->multiArrayValue()->value(0),
                          out->featureValue("token_prob")->multiArrayValue()->value(0),
                          out->featureValue("duration")->multiArrayValue()->value(0));
    };
    // The probability comes back widened from float, so it equals double(0.9f), not 0.9.
    EXPECT_EQ(ask(3), std::tuple(17.0, double(0.9f), 0.0));
    EXPECT_EQ(ask(3), std::tuple(8192.0, 1.0, 2.0));
    EXPECT_EQ(ask(3), std::tuple(8192.0, 1.0, 2.0));  // the last step repeats
    EXPECT_EQ(ask(4), std::tuple(8192.0, 1.0, 1.0));  // otherwise
    // Every prediction is recorded in order, the one answered by otherwise included.
    ASSERT_EQ(recording->calls().size(), 4u);
    EXPECT_EQ(recording->calls()[3].at("encoder_step").values[0], 4.0);
}

TEST_F(ScriptedModels, RecordersSeeWhatTheEngineFeeds) {
    auto decoderCalls = control::registerRecordingDecoder("test_decoder");
    auto preprocessorCalls = control::registerRecordingPreprocessor("test_preprocessor");
    control::registerFrameIndexEncoder("test_encoder", 1024, true);
    control::writeScriptedModel(folder_ / "Decoder.mlmodelc", "test_decoder", "decoder");
    control::writeScriptedModel(folder_ / "Preprocessor.mlmodelc", "test_preprocessor",
                                "preprocessor");
    control::writeScriptedModel(folder_ / "Encoder.mlmodelc", "test_encoder", "encoder");

    auto decoder = MLModel::load(folder_ / "Decoder.mlmodelc", {});
    auto h = MLMultiArray::make({2, 1, 640}, MLMultiArrayDataType::float32);
    auto c = MLMultiArray::make({2, 1, 640}, MLMultiArrayDataType::float32);
    // The output backings are the very arrays passed as h_in and c_in, so the decoder writes its
    // new state over the old one.
    MLPredictionOptions backed{{{"h_out", h}, {"c_out", c}}};
    auto out = decoder->prediction(
        MLDictionaryFeatureProvider({{"targets", MLFeatureValue(scalar(42, {1, 1}))},
                                     {"target_length", MLFeatureValue(scalar(1, {1}))},
                                     {"h_in", MLFeatureValue(h)},
                                     {"c_in", MLFeatureValue(c)}}),
        backed);
    EXPECT_EQ(out->featureValue("decoder")->multiArrayValue()->value(0), 42.0);
    EXPECT_EQ(out->featureValue("h_out")->multiArrayValue(), h);
    // Element 1279 is the last of h's 2 × 1 × 640 elements; it went from 0 to 0 + 1.
    EXPECT_EQ(h->value(1279), 1.0);
    EXPECT_EQ(decoderCalls->calls().at(0).at("targets").values, std::vector<double>{42});

    auto preprocessor = MLModel::load(folder_ / "Preprocessor.mlmodelc", {});
    // The mel extent comes from the signal's 240000 samples, 240000 / 160 + 1 = 1501, while
    // audio_length 5120 only sets mel_length to 5120 / 160 + 1 = 33.
    auto audio = MLMultiArray::make({1, 240000}, MLMultiArrayDataType::float32);
    auto features = preprocessor->prediction(
        MLDictionaryFeatureProvider({{"audio_signal", MLFeatureValue(audio)},
                                     {"audio_length", MLFeatureValue(scalar(5120, {1}))}}));
    EXPECT_EQ(preprocessorCalls->calls().at(0).at("audio_length").values,
              std::vector<double>{5120});
    EXPECT_EQ(features->featureValue("mel")->multiArrayValue()->shape(),
              (std::vector<std::int64_t>{1, 1, 1501}));

    auto encoder = MLModel::load(folder_ / "Encoder.mlmodelc", {});
    // The preprocessor's outputs, mel and mel_length, are passed whole as the encoder's inputs.
    auto encoded = encoder->prediction(*features);
    auto frames = encoded->featureValue("encoder")->multiArrayValue();
    // Time-major: frames = ceil(1501 / 8) = 188 on axis 1, before the 1024 hidden elements.
    EXPECT_EQ(frames->shape(), (std::vector<std::int64_t>{1, 188, 1024}));
    EXPECT_EQ(frames->value(100 * 1024), 100.0);
    EXPECT_EQ(encoded->featureValue("encoder_length")->multiArrayValue()->value(0),
              5.0);  // ceil(33 / 8)
}

}  // namespace
