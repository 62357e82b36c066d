#pragma once
// The two small model calls of greedy TDT decoding, on buffers made once per decode: the
// decoder step (one token into the prediction network, its new LSTM state written over the
// state's own arrays) and the joint step (one encoder frame and the decoder projection to a
// token, its probability and a duration bin). Copies into the padded joint inputs are single
// strided vector copies.
//
// Everything here belongs to the one decode that made it; nothing is shared between decodes
// except the loaded models.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/canorus/encoder_frame_view.h"
#include "audio/canorus/tdt_decoder_state.h"
#include "platform/coreml/features.h"
#include "platform/coreml/model.h"

namespace tessel::canorus {

// The joint's two inputs over arrays that the decode refills in place.
class ReusableJointInputProvider : public coreml::MLFeatureProvider {
public:
    ReusableJointInputProvider(std::shared_ptr<coreml::MLMultiArray> encoderStep,
                               std::shared_ptr<coreml::MLMultiArray> decoderStep);
    std::set<std::string> featureNames() const override;
    std::optional<coreml::MLFeatureValue> featureValue(const std::string& name) const override;

    const std::shared_ptr<coreml::MLMultiArray> encoderStep;
    const std::shared_ptr<coreml::MLMultiArray> decoderStep;
};

// One answer of the joint model, which picks the token itself.
struct TdtJointDecision {
    std::int64_t token = 0;        // 0 to 8191, or the blank id
    float probability = 0;         // "token_prob"
    std::int64_t durationBin = 0;  // index into TdtConfig::durationBins
};

// The buffers of one decode, handed to every step.
struct TdtStepBuffers {
    std::shared_ptr<coreml::MLMultiArray> targets;             // [1, 1] int32
    std::shared_ptr<coreml::MLMultiArray> targetLength;        // [1] int32 holding 1
    std::shared_ptr<coreml::MLMultiArray> encoderStep;         // [1, H, 1] float32, aligned
    std::shared_ptr<coreml::MLMultiArray> decoderStep;         // [1, 640, 1] float32, aligned
    std::shared_ptr<coreml::MLMultiArray> tokenIdBacking;      // [1, 1, 1] int32
    std::shared_ptr<coreml::MLMultiArray> probabilityBacking;  // [1, 1, 1] float32
    std::shared_ptr<coreml::MLMultiArray> durationBacking;     // [1, 1, 1] int32

    // Makes all seven; passes on an allocation failure.
    static TdtStepBuffers make(std::int64_t encoderHiddenSize);
};

struct TdtModelInference {
    // The options of every decoder and joint prediction of one decode; the steps set their
    // output backings right before each prediction.
    std::shared_ptr<coreml::MLPredictionOptions> predictionOptions =
        std::make_shared<coreml::MLPredictionOptions>();

    // Feeds `token` to the decoder with the state's arrays as "h_in"/"c_in" and as the backings
    // of "h_out"/"c_out", takes the new state (TdtDecoderState::update) and returns the
    // "decoder" output. Passes on prediction errors; "Invalid decoder output" when it is missing.
    std::shared_ptr<coreml::MLMultiArray> runDecoderStep(std::int64_t token, TdtDecoderState& state,
                                                         const coreml::MLModel& decoderModel,
                                                         const TdtStepBuffers& buffers) const;

    // Copies a [1, 640, 1] or [1, 1, 640] float32 projection (hidden axis 2 tried first) into
    // `destination`, which must be float32 [1, 640, 1]; with none, into a new aligned zeroed
    // array. Returns the destination. Fails with ASRError::processingFailed.
    static std::shared_ptr<coreml::MLMultiArray> normalizeDecoderProjection(
        const coreml::MLMultiArray& projection,
        std::shared_ptr<coreml::MLMultiArray> destination = nullptr);

    // Copies frame `timeIndex` into the encoder destination (the data of encoderStep) with its
    // stride, predicts with the three backings (a null backing leaves that output to the
    // model) and reads the decision. Fails with ASRError::processingFailed for a missing
    // output ("Joint decision output missing token_id", ... token_prob, ... duration), an
    // output of other than one element ("Joint decision returned unexpected tensor shapes"),
    // or a token id or duration that is not a finite number; passes on the frame view's and
    // the platform's errors.
    TdtJointDecision runJointPrepared(const EncoderFrameView& encoderFrames, std::int64_t timeIndex,
                                      const coreml::MLMultiArray& preparedDecoderStep,
                                      const coreml::MLModel& model,
                                      const coreml::MLMultiArray& encoderStep,
                                      float* encoderDestination,
                                      std::int64_t encoderDestinationStride,
                                      const coreml::MLFeatureProvider& inputProvider,
                                      std::shared_ptr<coreml::MLMultiArray> tokenIdBacking,
                                      std::shared_ptr<coreml::MLMultiArray> probabilityBacking,
                                      std::shared_ptr<coreml::MLMultiArray> durationBacking) const;
};

namespace TdtDurationMapping {
// durationBins[bin], or ASRError::processingFailed("Duration bin index out of range: <bin>").
std::int64_t mapDurationBin(std::int64_t bin, const std::vector<std::int64_t>& durationBins);
}  // namespace TdtDurationMapping

// A joint step's token confidence: the probability clamped to [0, 1]; 0 when not finite.
float tokenConfidence(float probability);

}  // namespace tessel::canorus
