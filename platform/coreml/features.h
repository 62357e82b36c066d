#pragma once
// Core ML's feature values and providers: the named inputs and outputs of a prediction.
//
// A feature value is a multi-array (held by shared pointer, never copied), a 64-bit integer, a
// double or a text. A feature provider answers the names it has and the value of a name.
// Providers and values are immutable once made; any thread may read them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "platform/coreml/multi_array.h"

namespace coreml {

class MLFeatureValue {
public:
    explicit MLFeatureValue(std::shared_ptr<MLMultiArray> array);
    explicit MLFeatureValue(std::int64_t value);
    explicit MLFeatureValue(double value);
    explicit MLFeatureValue(std::string value);

    // The array, or null for a value of another kind.
    const std::shared_ptr<MLMultiArray>& multiArrayValue() const;
    std::optional<std::int64_t> int64Value() const;
    std::optional<double> doubleValue() const;
    std::optional<std::string> stringValue() const;

private:
    std::variant<std::shared_ptr<MLMultiArray>, std::int64_t, double, std::string> value_;
};

class MLFeatureProvider {
public:
    virtual ~MLFeatureProvider() = default;
    virtual std::set<std::string> featureNames() const = 0;
    // The value of the name, or none when the provider has no such feature.
    virtual std::optional<MLFeatureValue> featureValue(const std::string& name) const = 0;
};

// A provider over a fixed map of values.
class MLDictionaryFeatureProvider : public MLFeatureProvider {
public:
    explicit MLDictionaryFeatureProvider(std::map<std::string, MLFeatureValue> values);
    std::set<std::string> featureNames() const override;
    std::optional<MLFeatureValue> featureValue(const std::string& name) const override;

private:
    std::map<std::string, MLFeatureValue> values_;
};

// Options of one prediction. outputBackings maps output names to caller arrays that the model
// writes that output into (and returns as the output's value); outputs without a backing are
// allocated by the model. Not synchronised: one prediction at a time per options object.
struct MLPredictionOptions {
    std::map<std::string, std::shared_ptr<MLMultiArray>> outputBackings;
};

}  // namespace coreml
