/*
 * Implements the feature value as a variant holding one of an array pointer, a 64-bit integer, a
 * double or a text, plus the provider over a fixed map. Each typed getter answers only when the
 * variant holds that alternative, so asking for the wrong kind yields none or a null pointer,
 * never a conversion between kinds.
 */
#include "platform/coreml/features.h"

#include <utility>

namespace coreml {

MLFeatureValue::MLFeatureValue(std::shared_ptr<MLMultiArray> array) : value_(std::move(array)) {}
MLFeatureValue::MLFeatureValue(std::int64_t value) : value_(value) {}
MLFeatureValue::MLFeatureValue(double value) : value_(value) {}
MLFeatureValue::MLFeatureValue(std::string value) : value_(std::move(value)) {}

const std::shared_ptr<MLMultiArray>& MLFeatureValue::multiArrayValue() const {
    // A function-local null pointer lets the getter return a reference even when no array is held;
    // that reference stays valid for the rest of the program.
    static const std::shared_ptr<MLMultiArray> none;
    auto* array = std::get_if<std::shared_ptr<MLMultiArray>>(&value_);
    return array ? *array : none;
}

std::optional<std::int64_t> MLFeatureValue::int64Value() const {
    if (auto* v = std::get_if<std::int64_t>(&value_)) return *v;
    return std::nullopt;
}

std::optional<double> MLFeatureValue::doubleValue() const {
    if (auto* v = std::get_if<double>(&value_)) return *v;
    return std::nullopt;
}

std::optional<std::string> MLFeatureValue::stringValue() const {
    if (auto* v = std::get_if<std::string>(&value_)) return *v;
    return std::nullopt;
}

MLDictionaryFeatureProvider::MLDictionaryFeatureProvider(
    std::map<std::string, MLFeatureValue> values)
    : values_(std::move(values)) {}

// Names come out in the map's sorted key order.
std::set<std::string> MLDictionaryFeatureProvider::featureNames() const {
    std::set<std::string> names;
    for (const auto& [name, value] : values_) names.insert(name);
    return names;
}

std::optional<MLFeatureValue> MLDictionaryFeatureProvider::featureValue(
    const std::string& name) const {
    auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

}  // namespace coreml
