// Speed of the toy models as the engine runs them: one preprocessor and encoder run over a
// full window, one decoder step followed by one joint step, and single-window inference of a
// 15-second window with the share of its time spent outside the models' computations.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "audio/canorus/ane_memory.h"
#include "audio/canorus/asr_manager.h"
#include "audio/canorus/asr_models.h"
#include "audio/canorus/encoder_frame_view.h"
#include "audio/canorus/testing/test_support.h"
#include "platform/coreml/control.h"
#include "platform/foundation/tasks.h"
#include "tools/toy_models/tone_language.h"

namespace {

using namespace tessel::canorus;
using coreml::MLDictionaryFeatureProvider;
using coreml::MLFeatureValue;
using coreml::MLMultiArray;
using coreml::MLMultiArrayDataType;

// The members are initialised in the order they are declared, so the scratch folder exists before
// the models are loaded from it; the samples are three rendered notes over one full window of
// 240000 samples.
struct Fixture {
    testsupport::ScratchFolder scratch;
    AsrModels models = AsrModels::loadLocal(scratch.modelSet("bench"));
    std::vector<float> samples =
        tessel::toymodels::render({{200, 3, 2}, {411, 40, 2}, {7883, 120, 3}}, 240000);
};

// Built on the first call and never deleted, so every benchmark shares one loaded model set. Each
// benchmark calls this before its timed loop, so the loading cost stays outside the timings.
Fixture& fixture() {
    static Fixture* instance = new Fixture;
    return *instance;
}

// An int32 array of the given shape with element 0 set to the value; any other elements are left
// as make leaves them.
std::shared_ptr<MLMultiArray> scalar(std::int32_t value, std::vector<std::int64_t> shape) {
    auto array = MLMultiArray::make(std::move(shape), MLMultiArrayDataType::int32);
    array->setValue(0, value);
    return array;
}

std::shared_ptr<coreml::MLFeatureProvider> encode(const AsrModels& models,
                                                  const std::vector<float>& samples) {
    // Not zero-cleared: the copy below must fill it, which the fixture's 240000 samples do
    // exactly.
    auto signal =
        ANEMemoryUtils::createAlignedArray({1, 240000}, MLMultiArrayDataType::float32, false);
    std::memcpy(signal->dataPointer(), samples.data(), samples.size() * sizeof(float));
    // The preprocessor's output goes to the encoder as it is, without first being matched to the
    // encoder's declared inputs.
    auto features = models.preprocessor->prediction(
        MLDictionaryFeatureProvider({{"audio_signal", MLFeatureValue(signal)},
                                     {"audio_length", MLFeatureValue(scalar(240000, {1}))}}));
    return models.encoder->prediction(*features);
}

void BM_PreprocessorAndEncoderWindow(benchmark::State& state) {
    Fixture& f = fixture();
    // Each iteration also pays for the aligned allocation and the copy of the samples, not just
    // the two predictions.
    for (auto _ : state) benchmark::DoNotOptimize(encode(f.models, f.samples));
}
BENCHMARK(BM_PreprocessorAndEncoderWindow)->Unit(benchmark::kMillisecond);

void BM_EncoderOnly(benchmark::State& state) {
    Fixture& f = fixture();
    auto signal = MLMultiArray::make({1, 240000}, MLMultiArrayDataType::float32);
    std::memcpy(signal->dataPointer(), f.samples.data(), f.samples.size() * sizeof(float));
    // The preprocessor runs once, outside the loop, so only the encoder's prediction is timed.
    auto features = f.models.preprocessor->prediction(
        MLDictionaryFeatureProvider({{"audio_signal", MLFeatureValue(signal)},
                                     {"audio_length", MLFeatureValue(scalar(240000, {1}))}}));
    for (auto _ : state) benchmark::DoNotOptimize(f.models.encoder->prediction(*features));
}
BENCHMARK(BM_EncoderOnly)->Unit(benchmark::kMillisecond);

void BM_DecoderAndJointStep(benchmark::State& state) {
    Fixture& f = fixture();
    auto encoded = encode(f.models, f.samples);
    // Reads the encoder output as 188 frames of 1024 values each.
    EncoderFrameView view(encoded->featureValue("encoder")->multiArrayValue(), 188, 1024);
    // The decoder state starts at zero.
    auto h = ANEMemoryUtils::createAlignedArray({2, 1, 640}, MLMultiArrayDataType::float32, true);
    auto c = ANEMemoryUtils::createAlignedArray({2, 1, 640}, MLMultiArrayDataType::float32, true);
    auto encoderStep =
        ANEMemoryUtils::createAlignedArray({1, 1024, 1}, MLMultiArrayDataType::float32, true);
    auto decoderStep =
        ANEMemoryUtils::createAlignedArray({1, 640, 1}, MLMultiArrayDataType::float32, true);
    // The decoder sees one target, token 200, with a target length of 1.
    auto targets = scalar(200, {1, 1});
    auto targetLength = scalar(1, {1});
    auto tokenId = MLMultiArray::make({1, 1, 1}, MLMultiArrayDataType::int32);
    auto probability = MLMultiArray::make({1, 1, 1}, MLMultiArrayDataType::float32);
    auto duration = MLMultiArray::make({1, 1, 1}, MLMultiArrayDataType::int32);
    // Built once: it refers to encoderStep and decoderStep, which each iteration refills in place.
    MLDictionaryFeatureProvider jointInput({{"encoder_step", MLFeatureValue(encoderStep)},
                                            {"decoder_step", MLFeatureValue(decoderStep)}});
    // h and c are named as the arrays for h_out and c_out, and they are also passed as h_in and
    // c_in, so each step's state carries into the next step.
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
        copyData(*decoderStep, *decoded->featureValue("decoder")->multiArrayValue());
        // strides()[1] is the step between consecutive hidden values in the aligned [1, 1024, 1]
        // array, which the copy follows instead of assuming 1.
        view.copyFrame(frame, static_cast<float*>(encoderStep->dataPointer()),
                       encoderStep->strides()[1]);
        benchmark::DoNotOptimize(f.models.joint->prediction(jointInput, jointOptions));
        // Cycles through the frames 0 to 187 and then starts again.
        frame = (frame + 1) % 188;
    }
}
BENCHMARK(BM_DecoderAndJointStep)->Unit(benchmark::kMicrosecond);

// The toy architectures with the time of each computation added up.
std::atomic<std::int64_t> modelNanoseconds{0};

// Wraps an architecture and adds the duration of each of its predictions to modelNanoseconds; the
// atomic keeps additions from several threads free of races.
class Timed : public coreml::Architecture {
public:
    explicit Timed(std::unique_ptr<coreml::Architecture> inner) : inner_(std::move(inner)) {}
    std::map<std::string, std::shared_ptr<MLMultiArray>> predict(
        const coreml::MLFeatureProvider& inputs) const override {
        auto start = std::chrono::steady_clock::now();
        auto outputs = inner_->predict(inputs);
        // Only the inner prediction is measured; returning the outputs is not.
        modelNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        return outputs;
    }

private:
    std::unique_ptr<coreml::Architecture> inner_;
};

// A copy of the toy set whose models load as timed kinds.
std::filesystem::path timedModelSet(const testsupport::ScratchFolder& scratch) {
    // Registers a "timed_" kind for every built-in kind. The init-capture gives each lambda its
    // own copy of the factory, because the lambda outlives the builtIn map.
    auto builtIn = coreml::builtInArchitectures();
    for (const auto& [kind, factory] : builtIn)
        coreml::control::registerKind(
            "timed_" + kind,
            [factory = factory](const coreml::Manifest& manifest, const coreml::Weights& weights) {
                return std::make_unique<Timed>(factory(manifest, weights));
            });
    std::filesystem::path folder = scratch.modelSet("timed");
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::path manifest = entry.path() / "manifest.json";
        // Entries without a manifest.json are skipped.
        if (!std::filesystem::exists(manifest)) continue;
        std::stringstream text;
        text << std::ifstream(manifest).rdbuf();
        std::string json = text.str();
        const std::string key = "\"kind\": \"";
        // Only the first occurrence is rewritten, so "kind": "X" becomes "kind": "timed_X". Every
        // manifest must contain that exact text, with one space after the colon, or find returns
        // npos and replace throws.
        json.replace(json.find(key), key.size(), key + "timed_");
        std::ofstream(manifest, std::ios::trunc) << json;
    }
    return folder;
}

// Runs one 15-second window of tone-language speech (a token every five frames) through
// preprocessor, encoder and decoding, as the single-window path does.
void BM_RunInferenceWindow(benchmark::State& state) {
    // The scratch folder must outlive the manager that loads from it.
    testsupport::ScratchFolder scratch;
    AsrManager manager(ASRConfig::defaultConfig(), AsrModels::loadLocal(timedModelSet(scratch)));
    // Waits for detached tasks, so any work already started is finished before timing begins.
    foundation::waitForDetached();
    std::vector<tessel::toymodels::Note> notes;
    // Onsets 2, 7, up to 182 give 37 notes, each lasting 2 frames, with tokens taken in turn from
    // the first 30 tones.
    for (std::int64_t onset = 2, i = 0; onset < 183; onset += 5, ++i)
        notes.push_back({tessel::toymodels::tones()[std::size_t(i % 30)].tokenId, onset, 2});
    const std::vector<float> samples = tessel::toymodels::render(notes, 240000);
    std::size_t tokens = 0;
    std::int64_t total = 0;
    // The benchmark library may call this function several times, each with a fresh total, so the
    // shared counter is reset to match.
    modelNanoseconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // A fresh decoder state each iteration makes every run decode the same window from the
        // start.
        TdtDecoderState decoderState = TdtDecoderState::make(2);
        auto result = manager.runInference(
            {.samples = samples, .originalLength = 240000, .isLastChunk = true}, {}, decoderState);
        total += std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
        tokens = result.hypothesis.ySequence.size();
    }
    // After the loop, the last run must have decoded exactly one token per note, 37 in all.
    if (tokens != notes.size()) state.SkipWithError("the window did not decode to its notes");
    state.counters["tokens"] = double(tokens);
    // The share of the time spent outside the models: for example, a total of 50 ms with 40 ms
    // inside the models gives 20. With no time measured it reports 0.
    state.counters["outside_models_pct"] =
        total > 0 ? 100.0 * double(total - modelNanoseconds.load()) / double(total) : 0;
}
BENCHMARK(BM_RunInferenceWindow)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
