// The inputs of the preprocessor and the encoder as feature providers.

#include "audio/canorus/model_inputs.h"

#include <map>
#include <set>

#include "audio/canorus/asr_error.h"

namespace tessel::canorus {
namespace {

using coreml::MLFeatureValue;
using coreml::MLMultiArray;

// Joins the names with ", " in the set's sorted order. For example, {"a", "b"} gives "a, b", and
// an empty set gives an empty string.
std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

// When a name repeats, insert_or_assign keeps the last array given for it.
std::shared_ptr<coreml::MLDictionaryFeatureProvider> createFeatureProvider(
    const std::vector<std::pair<std::string, std::shared_ptr<coreml::MLMultiArray>>>& pairs) {
    std::map<std::string, MLFeatureValue> values;
    for (const auto& [name, array] : pairs) values.insert_or_assign(name, MLFeatureValue(array));
    return std::make_shared<coreml::MLDictionaryFeatureProvider>(std::move(values));
}

// Returns the preprocessor output unchanged when it holds every input the encoder declares.
// Otherwise it builds a new provider with only the declared inputs, each taken from the output
// first and then from the preprocessor's input. It throws processingFailed, listing both sets of
// names, when neither has an input.
std::shared_ptr<coreml::MLFeatureProvider> prepareEncoderInput(
    const coreml::MLModel& encoder,
    const std::shared_ptr<coreml::MLFeatureProvider>& preprocessorOutput,
    const coreml::MLFeatureProvider& preprocessorInput) {
    const auto& declared = encoder.modelDescription().inputDescriptionsByName;
    bool complete = true;
    for (const auto& entry : declared)
        complete = complete && preprocessorOutput->featureValue(entry.first).has_value();
    if (complete) return preprocessorOutput;
    std::map<std::string, MLFeatureValue> values;
    for (const auto& [name, description] : declared) {
        auto value = preprocessorOutput->featureValue(name);
        if (!value) value = preprocessorInput.featureValue(name);
        if (!value)
            throw ASRError::processingFailed(
                "Missing required encoder input: " + name +
                ". Available inputs: " + joined(preprocessorOutput->featureNames()) + ", " +
                "fallback inputs: " + joined(preprocessorInput.featureNames()));
        values.emplace(name, *value);
    }
    return std::make_shared<coreml::MLDictionaryFeatureProvider>(std::move(values));
}

// For a 3-D mel with a mel_length of at least one element, returns a copy whose mel_length is
// mel's last dimension, so [1, 80, 300] gives 300. Any other provider is returned unchanged.
std::shared_ptr<coreml::MLFeatureProvider> declaringFullMelLength(
    const std::shared_ptr<coreml::MLFeatureProvider>& provider) {
    auto mel = provider->featureValue("mel");
    auto melLength = provider->featureValue("mel_length");
    if (!mel || !mel->multiArrayValue() || !melLength || !melLength->multiArrayValue() ||
        mel->multiArrayValue()->shape().size() != 3 || melLength->multiArrayValue()->count() < 1)
        return provider;
    const MLMultiArray& lengthArray = *melLength->multiArrayValue();
    // The new length keeps the old one's shape and type, but only element 0 is set.
    auto full = MLMultiArray::make(lengthArray.shape(), lengthArray.dataType());
    full->setValue(0, double(mel->multiArrayValue()->shape()[2]));
    std::map<std::string, MLFeatureValue> values;
    for (const std::string& name : provider->featureNames())
        if (auto value = provider->featureValue(name)) values.emplace(name, *value);
    values.insert_or_assign("mel_length", MLFeatureValue(full));
    return std::make_shared<coreml::MLDictionaryFeatureProvider>(std::move(values));
}

}  // namespace tessel::canorus
