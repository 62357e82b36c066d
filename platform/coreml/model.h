#pragma once
// Core ML's compiled models: configuration, loading, description and prediction.
//
// A compiled model is a folder ("X.mlmodelc"). On this machine its format is our own (see
// tools/toy_models/README.md): a manifest.json naming the model's kind (its architecture), its
// inputs and outputs and its hyper-parameters, and a little-endian weights.bin. Each kind is a
// small fixed architecture computed for real from the stored weights; tests may register
// scripted kinds through control.h.
//
// Thread safety: a loaded model is immutable; any number of threads may run predictions on one
// model at the same time (each with its own options object). Loading may run on any thread.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/coreml/features.h"
#include "platform/coreml/multi_array.h"

namespace coreml {

enum class MLComputeUnits : std::uint8_t { cpuOnly, cpuAndGPU, all, cpuAndNeuralEngine };

struct MLModelConfiguration {
    MLComputeUnits computeUnits = MLComputeUnits::all;
    bool allowLowPrecisionAccumulationOnGPU = false;
};

// One declared input or output: a multi-array of a type and shape; -1 marks a dimension of any
// size.
struct MLFeatureDescription {
    std::string name;
    std::vector<std::int64_t> shape;
    MLMultiArrayDataType type = MLMultiArrayDataType::float32;
};

struct MLModelDescription {
    std::map<std::string, MLFeatureDescription> inputDescriptionsByName;
    std::map<std::string, MLFeatureDescription> outputDescriptionsByName;
};

class Architecture;
class Weights;

class MLModel {
public:
    // Loads the compiled model folder at `url` (MLModel(contentsOf:configuration:)). Throws
    // Error with a description when the folder or its manifest is missing or malformed, the
    // kind is unknown, the weights file is shorter than its tensors, or the architecture
    // refuses its parameters or weights.
    static std::shared_ptr<MLModel> load(const std::filesystem::path& url,
                                         const MLModelConfiguration& configuration);

    ~MLModel();
    MLModel(const MLModel&) = delete;
    MLModel& operator=(const MLModel&) = delete;

    const MLModelDescription& modelDescription() const { return description_; }
    const MLModelConfiguration& configuration() const { return configuration_; }

    // Runs the model. Every declared input must be a multi-array of the declared rank whose
    // fixed dimensions match (any element type; values are converted). Outputs named in the
    // options' backings are written into those arrays, which must have the output's element
    // count, and are returned as they are; the others are new arrays. The inputs are read in
    // full before any output is written, so a backing may be an input array. Throws Error.
    std::shared_ptr<MLFeatureProvider> prediction(const MLFeatureProvider& input,
                                                  const MLPredictionOptions& options) const;
    std::shared_ptr<MLFeatureProvider> prediction(const MLFeatureProvider& input) const;

private:
    MLModel() = default;

    MLModelDescription description_;
    MLModelConfiguration configuration_;
    std::shared_ptr<const Weights> weights_;  // outlives the architecture, which reads it
    std::unique_ptr<Architecture> architecture_;
};

}  // namespace coreml
