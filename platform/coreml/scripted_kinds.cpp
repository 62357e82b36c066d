/*
 * Test-side model kinds whose predictions come from C++ functions instead of trained weights.
 * registerScripted registers a factory under a kind name; each model it builds ignores the
 * manifest and weights, optionally records the multi-array inputs of each prediction into a shared
 * Recording, and returns what the function gives. Helpers build on it to stand in for a
 * preprocessor, encoder, decoder and joint whose outputs are easy to predict, and
 * writeScriptedModel writes a manifest.json that names such a kind with the feature layout of each
 * role. A Recording is filled from prediction threads and read by tests, so every access goes
 * through its mutex.
 */
#include "platform/coreml/scripted_kinds.h"

#include <algorithm>
#include <fstream>

#include "platform/coreml/architecture.h"
#include "platform/coreml/control.h"

namespace coreml::control {
namespace {

// Keeps the shape and at most the first 4096 values of each input, in row-major order. Inputs with
// no multi-array value are skipped.
RecordedCall record(const MLFeatureProvider& inputs) {
    RecordedCall call;
    for (const std::string& name : inputs.featureNames()) {
        std::shared_ptr<MLMultiArray> array = inputs.featureValue(name)->multiArrayValue();
        if (!array) continue;
        RecordedInput input{array->shape(), {}};
        for (std::int64_t i = 0; i < std::min<std::int64_t>(array->count(), 4096); ++i)
            input.values.push_back(array->value(i));
        call.emplace(name, std::move(input));
    }
    return call;
}

// A model answering through a function; with a recording, every prediction's inputs are
// recorded first.
class Scripted : public Architecture {
public:
    Scripted(std::shared_ptr<Recording> recording, Predict predict)
        : recording_(std::move(recording)), predict_(std::move(predict)) {}
    // Records before predicting, so a call whose function throws still shows up in the recording.
    std::map<std::string, std::shared_ptr<MLMultiArray>> predict(
        const MLFeatureProvider& inputs) const override {
        if (recording_) recording_->add(record(inputs));
        return predict_(inputs);
    }

private:
    std::shared_ptr<Recording> recording_;
    Predict predict_;
};

void registerScripted(const std::string& kind, Predict predict,
                      std::shared_ptr<Recording> recording) {
    registerKind(
        kind,
        [recording, predict](const Manifest&, const Weights&) -> std::unique_ptr<Architecture> {
            return std::make_unique<Scripted>(recording, predict);
        });
}

// Returns the recording so a test can inspect the inputs each model of this kind received.
std::shared_ptr<Recording> registerScripted(const std::string& kind, Predict predict) {
    auto recording = std::make_shared<Recording>();
    registerScripted(kind, std::move(predict), recording);
    return recording;
}

// Features are float32 unless a type is given.
nlohmann::json feature(const std::string& name, std::vector<std::int64_t> shape,
                       const char* type = "float32") {
    return {{"name", name}, {"shape", shape}, {"type", type}};
}

}  // namespace

// Returns a copy so the caller can iterate it while predictions keep adding calls.
std::vector<RecordedCall> Recording::calls() const {
    tessel::MutexLock lock(mutex_);
    return calls_;
}

void Recording::clear() {
    tessel::MutexLock lock(mutex_);
    calls_.clear();
}

void Recording::add(RecordedCall call) {
    tessel::MutexLock lock(mutex_);
    calls_.push_back(std::move(call));
}

// The script and per-frame visit counts live in shared state behind a mutex, since every model of
// this kind and every concurrent prediction uses them.
std::shared_ptr<Recording> registerScriptedJoint(const std::string& kind, JointScript script) {
    struct State {
        tessel::Mutex mutex_;
        JointScript script GUARDED_BY(mutex_);
        std::map<std::int64_t, std::size_t> visits GUARDED_BY(mutex_);
    };
    auto state = std::make_shared<State>();
    {
        tessel::MutexLock lock(state->mutex_);
        state->script = std::move(script);
    }
    return registerScripted(kind, [state](const MLFeatureProvider& inputs) {
        // The encoder_step input selects the frame whose scripted steps apply, with -1 given to
        // readScalar as the fallback.
        std::int64_t frame = readScalar(inputArray(inputs, "encoder_step"), -1);
        JointStep step;
        std::int64_t durationElements;
        {
            tessel::MutexLock lock(state->mutex_);
            step = state->script.otherwise;
            auto found = state->script.frames.find(frame);
            // The n-th visit to a frame gets the n-th scripted step, and visits past the end
            // repeat the last one. For steps {A, B}, the visits give A, B, B, and so on. Frames
            // with no steps or no entry use the otherwise step.
            if (found != state->script.frames.end() && !found->second.empty()) {
                std::size_t visit = state->visits[frame]++;
                step = found->second[std::min(visit, found->second.size() - 1)];
            }
            durationElements = state->script.durationElements;
        }
        // Every duration element carries the step's duration, with at least one element even when
        // durationElements is 0 or negative.
        std::vector<std::int32_t> durations(
            std::size_t(std::max<std::int64_t>(durationElements, 1)), step.duration);
        return std::map<std::string, std::shared_ptr<MLMultiArray>>{
            {"token_id", makeIntArray({1, 1, 1}, std::span(&step.token, 1))},
            {"token_prob", makeFloatArray({1, 1, 1}, std::span(&step.probability, 1))},
            {"duration", makeIntArray({1, 1, std::int64_t(durations.size())}, durations)}};
    });
}

void registerFunctionKind(const std::string& kind, Predict predict) {
    registerScripted(kind, std::move(predict), nullptr);
}

// The projection is zero except its first element, which echoes the target token. The states come
// back with each value increased by one, so a test can count how many steps a state went through.
std::map<std::string, std::shared_ptr<MLMultiArray>> scriptedDecoderStep(
    const MLFeatureProvider& inputs, std::int64_t hidden) {
    std::vector<float> projection(std::size_t(hidden), 0.0f);
    projection[0] = float(readScalar(inputArray(inputs, "targets"), -1));
    const MLMultiArray& hIn = inputArray(inputs, "h_in");
    std::vector<float> h = readFloats(hIn), c = readFloats(inputArray(inputs, "c_in"));
    for (float& v : h) v += 1;
    for (float& v : c) v += 1;
    return {{"decoder", makeFloatArray({1, hidden, 1}, projection)},
            {"h_out", makeFloatArray(hIn.shape(), h)},
            {"c_out", makeFloatArray(hIn.shape(), c)}};
}

std::shared_ptr<Recording> registerRecordingDecoder(const std::string& kind, std::int64_t hidden) {
    return registerScripted(kind, [hidden](const MLFeatureProvider& inputs) {
        return scriptedDecoderStep(inputs, hidden);
    });
}

std::shared_ptr<Recording> registerRecordingPreprocessor(const std::string& kind) {
    return registerScripted(kind, [](const MLFeatureProvider& inputs) {
        const std::int64_t n = inputArray(inputs, "audio_signal").count();
        // One mel frame per 160 samples plus one. For example, 16000 samples give 101 frames, and
        // the reported length is computed the same way from audio_length.
        const std::int64_t frames = n / 160 + 1;
        std::int32_t length =
            std::int32_t(readScalar(inputArray(inputs, "audio_length"), n) / 160 + 1);
        return std::map<std::string, std::shared_ptr<MLMultiArray>>{
            {"mel", makeFloatArray({1, 1, frames}, std::vector<float>(std::size_t(frames), 0.0f))},
            {"mel_length", makeIntArray({1}, std::span(&length, 1))}};
    });
}

std::shared_ptr<Recording> registerFrameIndexEncoder(const std::string& kind, std::int64_t hidden,
                                                     bool timeMajor) {
    return registerScripted(kind, [hidden, timeMajor](const MLFeatureProvider& inputs) {
        const MLMultiArray& mel = inputArray(inputs, "mel");
        // Both the frame count and the reported length are divided by 8, rounding up. For example,
        // 101 mel frames give 13 encoder frames.
        const std::int64_t frames = (mel.shape().back() + 7) / 8;
        std::int32_t length =
            std::int32_t((readScalar(inputArray(inputs, "mel_length"), 0) + 7) / 8);
        std::vector<float> values(std::size_t(frames * hidden), 0.0f);
        for (std::int64_t t = 0; t < frames; ++t)
            values[std::size_t(timeMajor ? t * hidden : t)] = float(t);
        std::vector<std::int64_t> shape = timeMajor ? std::vector<std::int64_t>{1, frames, hidden}
                                                    : std::vector<std::int64_t>{1, hidden, frames};
        return std::map<std::string, std::shared_ptr<MLMultiArray>>{
            {"encoder", makeFloatArray(shape, values)},
            {"encoder_length", makeIntArray({1}, std::span(&length, 1))}};
    });
}

// Throws Error for an unknown role before anything is created on disk, or when the manifest cannot
// be written. An existing manifest.json is overwritten.
void writeScriptedModel(const std::filesystem::path& folder, const std::string& kind,
                        const std::string& role) {
    nlohmann::json inputs, outputs;
    if (role == "preprocessor") {
        inputs = {feature("audio_signal", {1, -1}), feature("audio_length", {1}, "int32")};
        outputs = {feature("mel", {1, -1, -1}), feature("mel_length", {1}, "int32")};
    } else if (role == "encoder") {
        inputs = {feature("mel", {1, -1, -1}), feature("mel_length", {1}, "int32")};
        outputs = {feature("encoder", {1, -1, -1}), feature("encoder_length", {1}, "int32")};
    } else if (role == "decoder") {
        inputs = {feature("targets", {1, 1}, "int32"), feature("target_length", {1}, "int32"),
                  feature("h_in", {-1, 1, -1}), feature("c_in", {-1, 1, -1})};
        outputs = {feature("decoder", {1, -1, 1}), feature("h_out", {-1, 1, -1}),
                   feature("c_out", {-1, 1, -1})};
    } else if (role == "joint") {
        inputs = {feature("encoder_step", {1, -1, 1}), feature("decoder_step", {1, -1, 1})};
        outputs = {feature("token_id", {1, 1, 1}, "int32"), feature("token_prob", {1, 1, 1}),
                   feature("duration", {1, 1, -1}, "int32")};
    } else {
        throw Error("unknown model role '" + role + "'");
    }
    std::filesystem::create_directories(folder);
    nlohmann::json manifest = {{"format", "tessel.mlmodelc"},
                               {"formatVersion", 1},
                               {"kind", kind},
                               {"inputs", inputs},
                               {"outputs", outputs},
                               {"parameters", nlohmann::json::object()}};
    std::ofstream out(folder / "manifest.json", std::ios::trunc);
    out << manifest.dump(2) << "\n";
    // The flush result is checked so that a failed write throws here.
    if (!out.flush()) throw Error("cannot write " + (folder / "manifest.json").string());
}

}  // namespace coreml::control
