#pragma once
// The decoder model's recurrent state as one decode reads and leaves it, with the last token,
// the cached decoder output and the frame overshoot past the window.
//
// A plain copy shares the two state arrays with its source (the decoder writes its new state
// into them in place); only from() makes an independent copy. No locking: a state belongs to
// one decode at a time.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/coreml/features.h"
#include "platform/coreml/multi_array.h"

namespace tessel::canorus {

struct TdtDecoderState {
    // [decoderLayers, 1, 640] float32: "h_in" / "h_out" and "c_in" / "c_out" of the decoder.
    std::shared_ptr<coreml::MLMultiArray> hiddenState;
    std::shared_ptr<coreml::MLMultiArray> cellState;
    // The last token fed to the decoder, that is the last token a decode emitted.
    std::optional<std::int64_t> lastToken;
    // The decoder's "decoder" output for lastToken (or for the priming blank); null when absent.
    std::shared_ptr<coreml::MLMultiArray> predictorOutput;
    // How many frames the previous decode ran past the end of its window.
    std::optional<std::int64_t> timeJump;

    // Two zeroed aligned arrays; the optional fields absent. Passes on an allocation failure
    // (releasing the first array when the second fails).
    explicit TdtDecoderState(std::int64_t decoderLayers);

    // The form for callers that cannot handle an allocation failure. When the aligned arrays
    // cannot be had it falls back to plain zeroed arrays, which the decoder accepts alike; only
    // when those cannot be had either does the platform's error leave it.
    static TdtDecoderState make(std::int64_t decoderLayers);

    // `init(from:)`: a deep copy into two new plain arrays; lastToken and timeJump copied,
    // predictorOutput absent (a decode on the copy computes it again). Passes on a failure to
    // create either array.
    static TdtDecoderState from(const TdtDecoderState& source);

    // Takes "h_out" and "c_out" of a decoder output as the new arrays when present; a missing
    // value leaves its field unchanged. The shapes are taken on trust.
    void update(const coreml::MLFeatureProvider& decoderOutput);

private:
    TdtDecoderState() = default;
};

}  // namespace tessel::canorus
