#pragma once
// Ready-made scripted model kinds for the engine's tests, loaded through the real loader from
// a folder whose manifest names the kind. Deliverables never include this header.
//
// Each register* call registers `kind` (see control.h) and returns the recording that the
// models of that kind write every prediction's inputs into. Thread-safe.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"

#include "platform/coreml/model.h"

namespace coreml::control {

// The inputs of one prediction: each input's shape and its first (at most 4096) values in
// row-major order.
struct RecordedInput {
    std::vector<std::int64_t> shape;
    std::vector<double> values;
};
using RecordedCall = std::map<std::string, RecordedInput>;

// What a scripted model answers for one prediction's inputs.
using Predict = std::function<std::map<std::string, std::shared_ptr<MLMultiArray>>(
    const MLFeatureProvider& inputs)>;

// Registers `kind` as a model that answers through `predict` and records nothing.
void registerFunctionKind(const std::string& kind, Predict predict);

class Recording {
public:
    std::vector<RecordedCall> calls() const;
    void clear();
    void add(RecordedCall call);

private:
    mutable tessel::Mutex mutex_;
    std::vector<RecordedCall> calls_ GUARDED_BY(mutex_);
};

// One answer of a scripted joint.
struct JointStep {
    std::int32_t token = 8192;
    float probability = 1.0f;
    std::int32_t duration = 1;
};

// A joint that answers by frame: the frame is element 0 of "encoder_step" (a test's encoder
// output carries each frame's own index there). The nth visit of a frame answers its nth step,
// the last step repeating; frames without steps answer `otherwise`. "duration" has
// `durationElements` elements (2 shows a joint of unexpected shape).
struct JointScript {
    std::map<std::int64_t, std::vector<JointStep>> frames;
    JointStep otherwise;
    std::int64_t durationElements = 1;
};
std::shared_ptr<Recording> registerScriptedJoint(const std::string& kind, JointScript script);

// The scripted decoder's answer: "decoder" [1, hidden, 1] with the token in element 0 and 0
// elsewhere, and "h_out" / "c_out" equal to "h_in" / "c_in" plus 1.
std::map<std::string, std::shared_ptr<MLMultiArray>> scriptedDecoderStep(
    const MLFeatureProvider& inputs, std::int64_t hidden = 640);

// A decoder that records its inputs and answers with scriptedDecoderStep.
std::shared_ptr<Recording> registerRecordingDecoder(const std::string& kind,
                                                    std::int64_t hidden = 640);

// A preprocessor that records its inputs ("audio_length" among them) and answers "mel"
// [1, 1, N / 160 + 1] of zeros and "mel_length" [1] = "audio_length" / 160 + 1.
std::shared_ptr<Recording> registerRecordingPreprocessor(const std::string& kind);

// An encoder whose frame t holds t in element 0 of its hidden axis and 0 elsewhere: [1, hidden,
// frames] (or [1, frames, hidden] when timeMajor) for frames = ceil(mel extent / 8), and
// "encoder_length" = ceil("mel_length" / 8). Made to drive a scripted joint.
std::shared_ptr<Recording> registerFrameIndexEncoder(const std::string& kind,
                                                     std::int64_t hidden = 1024,
                                                     bool timeMajor = false);

// Writes a compiled model folder holding only a manifest of `kind` with the inputs and
// outputs of that model role ("preprocessor", "encoder", "decoder" or "joint") as the speech
// engine uses them.
void writeScriptedModel(const std::filesystem::path& folder, const std::string& kind,
                        const std::string& role);

}  // namespace coreml::control
