#pragma once
// What a model kind is made of: the parsed manifest, the weights, and the computation. The
// built-in kinds live in architectures.cpp; tests register scripted kinds through control.h.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "platform/coreml/features.h"
#include "platform/coreml/model.h"

namespace coreml {

struct Manifest {
    std::string kind;
    std::vector<MLFeatureDescription> inputs;
    std::vector<MLFeatureDescription> outputs;
    nlohmann::json parameters = nlohmann::json::object();
};

// The tensors of weights.bin by name, each a flat run of little-endian float32 or int32 values.
class Weights {
public:
    void addFloats(std::string name, std::vector<float> values);
    void addInts(std::string name, std::vector<std::int32_t> values);
    // The tensor, checked to have `count` values when count is not -1. Throws Error naming the
    // tensor when it is missing, of the other type, or of another size.
    std::span<const float> floats(const std::string& name, std::int64_t count = -1) const;
    std::span<const std::int32_t> ints(const std::string& name, std::int64_t count = -1) const;

private:
    std::map<std::string, std::vector<float>> floats_;
    std::map<std::string, std::vector<std::int32_t>> ints_;
};

// A model's computation. predict() receives inputs already checked against the declared
// inputs and returns one new array per declared output; it is called concurrently and must not
// change the architecture.
class Architecture {
public:
    virtual ~Architecture() = default;
    virtual std::map<std::string, std::shared_ptr<MLMultiArray>> predict(
        const MLFeatureProvider& inputs) const = 0;
};

// The weights live as long as the architecture made from them, which may keep views into them.
using ArchitectureFactory =
    std::function<std::unique_ptr<Architecture>(const Manifest& manifest, const Weights& weights)>;

// Helpers for architectures.
// The input's array (checked present by the model).
const MLMultiArray& inputArray(const MLFeatureProvider& inputs, const std::string& name);
// All elements in row-major order as floats.
std::vector<float> readFloats(const MLMultiArray& array);
// The same elements without a copy where the array's own storage already is dense row-major
// float32 (a view of it, valid while the array lives); otherwise read into `scratch`, which the
// span then views.
std::span<const float> floatsOf(const MLMultiArray& array, std::vector<float>& scratch);
// A new float32 array of zeroed storage with the given strides over `elements` floats (which
// must cover every element the strides reach).
std::shared_ptr<MLMultiArray> makeStridedFloatArray(std::vector<std::int64_t> shape,
                                                    std::vector<std::int64_t> strides,
                                                    std::size_t elements);
// Element 0 as an integer (truncated), or `fallback` for an empty array.
std::int64_t readScalar(const MLMultiArray& array, std::int64_t fallback = 0);
// A new dense array holding `values` in row-major order.
std::shared_ptr<MLMultiArray> makeFloatArray(std::vector<std::int64_t> shape,
                                             std::span<const float> values);
std::shared_ptr<MLMultiArray> makeIntArray(std::vector<std::int64_t> shape,
                                           std::span<const std::int32_t> values);
// A parameter of the manifest, or Error naming it when missing or of the wrong type.
std::int64_t intParameter(const Manifest& manifest, const std::string& name);
double doubleParameter(const Manifest& manifest, const std::string& name);

// The factories of the built-in kinds, by kind name.
std::map<std::string, ArchitectureFactory> builtInArchitectures();

}  // namespace coreml
