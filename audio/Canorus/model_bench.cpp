// Speed of the toy models as the engine runs them: one preprocessor and encoder run over a
// full window, and one decoder step followed by one joint step.

#include <benchmark/benchmark.h>

#include <cstring>

#include "audio/Canorus/ane_memory.h"
#include "audio/Canorus/asr_models.h"
#include "audio/Canorus/encoder_frame_view.h"
#include "audio/Canorus/test_support.h"
#include "tools/toy_models/tone_language.h"

namespace {

using namespace tessel::canorus;
using coreml::MLDictionaryFeatureProvider;
using coreml::MLFeatureValue;
using coreml::MLMultiArray;
using coreml::MLMultiArrayDataType;

// Built once for every benchmark: a model set named bench in a scratch folder, and three rendered
// notes filling 240000 samples, exactly the [1, 240000] signal each window feeds the preprocessor.
struct Fixture {
    testsupport::ScratchFolder scratch;
    AsrModels models = AsrModels::loadLocal(scratch.modelSet("bench"));
    std::vector<float> samples =
        tessel::toymodels::render({{200, 3, 2}, {411, 40, 2}, {7883, 120, 3}}, 240000);
};

// Allocated on first use and never deleted, so the fixture's destructor never runs and its models
// stay loaded across all benchmarks.
Fixture& fixture() {
    static Fixture* instance = new Fixture;
    return *instance;
}

// Sets element 0 only; the shapes used here, {1} and {1, 1}, hold a single element.
std::shared_ptr<MLMultiArray> scalar(std::int32_t value, std::vector<std::int64_t> shape) {
    auto array = MLMultiArray::make(std::move(shape), MLMultiArrayDataType::int32);
    array->setValue(0, value);
    return array;
}

// Runs the preprocessor over one full window and passes its outputs unchanged to the encoder,
// returning the encoder's features.
std::shared_ptr<coreml::MLFeatureProvider> encode(const AsrModels& models,
                                                  const std::vector<float>& samples) {
    auto signal =
        ANEMemoryUtils::createAlignedArray({1, 240000}, MLMultiArrayDataType::float32, false);
    // The fixture's samples fill the signal exactly, 240000 floats, so no part of the array is
    // left unwritten.
    std::memcpy(signal->dataPointer(), samples.data(), samples.size() * sizeof(float));
    auto features = models.preprocessor->prediction(
        MLDictionaryFeatureProvider({{"audio_signal", MLFeatureValue(signal)},
                                     {"audio_length", MLFeatureValue(scalar(240000, {1}))}}));
    return models.encoder->prediction(*features);
}

// Each iteration also creates and fills the aligned input array, so that cost is part of the
// timing.
void BM_PreprocessorAndEncoderWindow(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(encode(f.models, f.samples));
}
BENCHMARK(BM_PreprocessorAndEncoderWindow)->Unit(benchmark::kMillisecond);

void BM_EncoderOnly(benchmark::State& state) {
    Fixture& f = fixture();
    auto signal = MLMultiArray::make({1, 240000}, MLMultiArrayDataType::float32);
    std::memcpy(signal->dataPointer(), f.samples.data(), f.samples.size() * sizeof(float));
    // The preprocessor runs once, outside the timed loop, so only the encoder's prediction is
    // measured.
    auto features = f.models.preprocessor->prediction(
        MLDictionaryFeatureProvider({{"audio_signal", MLFeatureValue(signal)},
                                     {"audio_length", MLFeatureValue(scalar(240000, {1}))}}));
    for (auto _ : state) benchmark::DoNotOptimize(f.models.encoder->prediction(*features));
}
BENCHMARK(BM_EncoderOnly)->Unit(benchmark::kMillisecond);

void BM_DecoderAndJointStep(benchmark::State& state) {
    Fixture& f = fixture();
    auto encoded = encode(f.models, f.samples);
    // A view of the encoder output as 188 frames of 1024 values; the loop's frame index stays
    // below 188.
    EncoderFrameView view(encoded->featureValue("encoder")->multiArrayValue(), 188, 1024);
    // h and c serve as the decoder's h_in and c_in inputs and as its h_out and c_out output
    // backings, so each step reads the state the previous step wrote.
    auto h = ANEMemoryUtils::createAlignedArray({2, 1, 640}, MLMultiArrayDataType::float32, true);
    auto c = ANEMemoryUtils::createAlignedArray({2, 1, 640}, MLMultiArrayDataType::float32, true);
    auto encoderStep =
        ANEMemoryUtils::createAlignedArray({1, 1024, 1}, MLMultiArrayDataType::float32, true);
    auto decoderStep =
        ANEMemoryUtils::createAlignedArray({1, 640, 1}, MLMultiArrayDataType::float32, true);
    auto targets = scalar(200, {1, 1});
    auto targetLength = scalar(1, {1});
    auto tokenId = MLMultiArray::make({1, 1, 1}, MLMultiArrayDataType::int32);
    auto probability = MLMultiArray::make({1, 1, 1}, MLMultiArrayDataType::float32);
    auto duration = MLMultiArray::make({1, 1, 1}, MLMultiArrayDataType::int32);
    // Built once from encoderStep and decoderStep; the loop refills those arrays in place before
    // each joint call instead of making a new provider.
    MLDictionaryFeatureProvider jointInput({{"encoder_step", MLFeatureValue(encoderStep)},
                                            {"decoder_step", MLFeatureValue(decoderStep)}});
    coreml::MLPredictionOptions decoderOptions{{{"h_out", h}, {"c_out", c}}};
    coreml::MLPredictionOptions jointOptions{
        {{"token_id", tokenId}, {"token_prob", probability}, {"duration", duration}}};
    std::int64_t frame = 0;
    for (auto _ : state) {
        auto decoded = f.models.decoder->prediction(
            MLDictionaryFeatureProvider({{"targets", MLFeatureValue(targets)},
                                         {"target_length", MLFeatureValue(targetLength)},
                                         {"h_in", MLFeatureValue(h)},
                                         {"c_in", MLFeatureValue(c)}}),
            decoderOptions);
        // The decoder's output becomes the joint's decoder_step input for this iteration.
        copyData(*decoderStep, *decoded->featureValue("decoder")->multiArrayValue());
        // Passes the stride of the 1024 axis so the frame lands correctly in the aligned array,
        // whatever its padding.
        view.copyFrame(frame, static_cast<float*>(encoderStep->dataPointer()),
                       encoderStep->strides()[1]);
        benchmark::DoNotOptimize(f.models.joint->prediction(jointInput, jointOptions));
        // Walks the encoder frames in turn, wrapping from 187 back to 0.
        frame = (frame + 1) % 188;
    }
}
BENCHMARK(BM_DecoderAndJointStep)->Unit(benchmark::kMicrosecond);

}  // namespace

// Provides main, which runs every registered benchmark.
BENCHMARK_MAIN();
