#pragma once
// The inputs of the preprocessor and the encoder as feature providers, independent of any
// recogniser's state.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/coreml/features.h"
#include "platform/coreml/model.h"

namespace tessel::canorus {

// A dictionary provider of the pairs; a later pair of a name replaces an earlier one.
std::shared_ptr<coreml::MLDictionaryFeatureProvider> createFeatureProvider(
    const std::vector<std::pair<std::string, std::shared_ptr<coreml::MLMultiArray>>>& pairs);
// The encoder's inputs by its declared names: the preprocessor output itself when it has
// them all, else each from the output or, failing that, the preprocessor input;
// ASRError::processingFailed("Missing required encoder input: ...") when neither has one.
std::shared_ptr<coreml::MLFeatureProvider> prepareEncoderInput(
    const coreml::MLModel& encoder,
    const std::shared_ptr<coreml::MLFeatureProvider>& preprocessorOutput,
    const coreml::MLFeatureProvider& preprocessorInput);
// The provider with "mel_length" set to the third dimension of its rank-3 "mel"; the same
// provider when either is missing or "mel" is not of rank 3.
std::shared_ptr<coreml::MLFeatureProvider> declaringFullMelLength(
    const std::shared_ptr<coreml::MLFeatureProvider>& provider);

}  // namespace tessel::canorus
