// The contract between the engine and a model set: a generated toy folder loads through
// AsrModels::loadLocal, and one full window of 240000 samples runs through the preprocessor and
// the encoder to 188 frames of 1024, which EncoderFrameView reads alike in every layout.

#include <gtest/gtest.h>

#include <cstring>

#include "audio/canorus/ane_memory.h"
#include "audio/canorus/asr_constants.h"
#include "audio/canorus/asr_models.h"
#include "audio/canorus/encoder_frame_view.h"
#include "audio/canorus/ml_array_cache.h"
#include "audio/canorus/testing/test_support.h"
#include "platform/foundation/tasks.h"
#include "tools/toy_models/tone_language.h"

namespace {

using namespace tessel::canorus;
using coreml::MLDictionaryFeatureProvider;
using coreml::MLFeatureValue;
using coreml::MLMultiArrayDataType;

struct Encoded {
    std::shared_ptr<coreml::MLMultiArray> encoder;
    std::int64_t length;
};

Encoded encodeWindow(const AsrModels& models, const std::vector<float>& samples) {
    MLArrayCache cache;
    auto signal = cache.getArray({1, ASRConstants::maxModelSamples}, MLMultiArrayDataType::float32);
    std::memcpy(signal->dataPointer(), samples.data(), samples.size() * sizeof(float));
    auto length = coreml::MLMultiArray::make({1}, MLMultiArrayDataType::int32);
    length->setValue(0, double(samples.size()));
    MLDictionaryFeatureProvider input(
        {{"audio_signal", MLFeatureValue(signal)}, {"audio_length", MLFeatureValue(length)}});
    auto features = models.preprocessor->prediction(input);
    // Each declared encoder input comes from the preprocessor's output of that name.
    std::map<std::string, MLFeatureValue> encoderInputs;
    for (const auto& [name, description] :
         models.encoder->modelDescription().inputDescriptionsByName)
        encoderInputs.emplace(name, *features->featureValue(name));
    auto output = models.encoder->prediction(MLDictionaryFeatureProvider(encoderInputs));
    return {output->featureValue("encoder")->multiArrayValue(),
            std::int64_t(output->featureValue("encoder_length")->multiArrayValue()->value(0))};
}

TEST(ModelContract, AFullWindowEncodesTo188FramesReadAlikeInEveryLayout) {
    testsupport::ScratchFolder scratch;
    using tessel::toymodels::Note;
    std::vector<float> samples =
        tessel::toymodels::render({{200, 0, 2}, {7883, 90, 3}, {411, 185, 2}}, 240000);

    struct Layout {
        const char* name;
        tessel::toymodels::Options options;
        std::vector<std::int64_t> shape;
    };
    const Layout layouts[] = {
        {"[1, 1024, T]", {}, {1, 1024, 188}},
        {"[1, T, 1024]", {.timeMajorEncoder = true}, {1, 188, 1024}},
        {"[1, 1024, T] padded", {.encoderRowPadding = 12}, {1, 1024, 188}},
        {"[1, T, 1024] padded",
         {.timeMajorEncoder = true, .encoderRowPadding = 16},
         {1, 188, 1024}},
    };
    std::vector<std::vector<float>> reference;  // frames read through the first layout
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        AsrModels models = AsrModels::loadLocal(scratch.modelSet(layout.name, layout.options));
        Encoded encoded = encodeWindow(models, samples);
        EXPECT_EQ(encoded.encoder->shape(), layout.shape);
        EXPECT_EQ(encoded.length, ASRConstants::calculateEncoderFrames(240000));

        EncoderFrameView view(encoded.encoder, encoded.length,
                              ASRConfig::defaultConfig().encoderHiddenSize);
        EXPECT_EQ(view.count, 188);
        // Into a padded joint input, as the decoder does.
        auto step =
            ANEMemoryUtils::createAlignedArray({1, 1024, 1}, MLMultiArrayDataType::float32, true);
        std::vector<std::vector<float>> frames;
        for (std::int64_t t = 0; t < view.count; ++t) {
            view.copyFrame(t, static_cast<float*>(step->dataPointer()), step->strides()[1]);
            std::vector<float> frame(1024);
            for (std::int64_t h = 0; h < 1024; ++h) frame[std::size_t(h)] = float(step->value(h));
            frames.push_back(std::move(frame));
        }
        // Frames with an onset carry more than the one-hot duration: the three notes are there.
        std::vector<std::int64_t> onsets;
        for (std::int64_t t = 0; t < view.count; ++t) {
            float sum = 0;
            for (float v : frames[std::size_t(t)]) sum += v;
            if (sum > 1.5f) onsets.push_back(t);
        }
        EXPECT_EQ(onsets, (std::vector<std::int64_t>{0, 90, 185}));
        if (reference.empty()) reference = frames;
        EXPECT_EQ(frames, reference);
    }
    foundation::waitForDetached();
}

}  // namespace
