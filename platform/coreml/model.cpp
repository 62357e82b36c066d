/*
 * Loads a compiled model folder by parsing manifest.json into a Manifest, picking a factory by the
 * manifest's kind, reading the listed tensors of weights.bin into Weights and letting the factory
 * build the architecture. MLModel::prediction checks each declared input's shape, runs the
 * architecture and copies outputs into any caller backings. A process-wide registry, locked by one
 * mutex, holds the built-in and scripted factories and the record of recent loads, while an atomic
 * counts models not yet released. The rest are helpers the architectures use to read inputs as
 * floats, make outputs and read manifest parameters.
 */
#include "platform/coreml/model.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>
#include <utility>

#include "base/mutex.h"
#include "base/recent_records.h"

#include "platform/coreml/architecture.h"
#include "platform/coreml/control.h"
#include "platform/coreml/storage_recycler.h"

namespace coreml {
namespace {

// builtIn is filled once from builtInArchitectures; live is atomic rather than guarded so the
// model destructor can decrement it without taking the mutex.
struct Registry {
    tessel::Mutex mutex_;
    std::map<std::string, ArchitectureFactory> builtIn GUARDED_BY(mutex_) = builtInArchitectures();
    std::map<std::string, ArchitectureFactory> scripted GUARDED_BY(mutex_);
    tessel::RecentRecords<control::Load> loads GUARDED_BY(mutex_);
    std::atomic<std::size_t> live{0};
};

Registry& registry() {
    static Registry* instance = new Registry;  // models may be released during static teardown
    return *instance;
}

// Every load error passes through here so its message names the folder.
[[noreturn]] void fail(const std::filesystem::path& url, const std::string& why) {
    throw Error("Unable to load model at " + url.string() + ": " + why);
}

MLMultiArrayDataType parseType(const std::string& text) {
    if (text == "float16") return MLMultiArrayDataType::float16;
    if (text == "float32") return MLMultiArrayDataType::float32;
    if (text == "float64") return MLMultiArrayDataType::float64;
    if (text == "int32") return MLMultiArrayDataType::int32;
    // An invalid_argument thrown here is caught in load and reported as a malformed manifest.
    throw std::invalid_argument("unknown element type '" + text + "'");
}

std::vector<MLFeatureDescription> parseFeatures(const nlohmann::json& list) {
    std::vector<MLFeatureDescription> features;
    for (const auto& item : list) {
        MLFeatureDescription feature;
        feature.name = item.at("name").get<std::string>();
        feature.shape = item.at("shape").get<std::vector<std::int64_t>>();
        for (auto dimension : feature.shape)
            if (dimension < -1) throw std::invalid_argument("bad dimension in " + feature.name);
        feature.type = parseType(item.at("type").get<std::string>());
        features.push_back(std::move(feature));
    }
    return features;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian 32-bit words of `bytes` from byte `offset`.
template <typename T>
std::vector<T> words(const std::string& bytes, std::size_t offset, std::size_t count) {
    std::vector<T> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t word = 0;
        for (int b = 3; b >= 0; --b)
            word = word << 8 | std::uint8_t(bytes[offset + i * 4 + std::size_t(b)]);
        values[i] = std::bit_cast<T>(word);
    }
    return values;
}

// For example {2, 3} becomes "[2, 3]".
std::string shapeText(const std::vector<std::int64_t>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

// Every element of `array` (storage of T) into `out` in row-major order, converted to float.
// The storage is walked row by row of the innermost dimension, the outer indices counted like
// an odometer: the joint and decoder inputs come with padded rows, and this runs every step.
template <typename T>
void readRowMajor(const MLMultiArray& array, float* out) {
    const T* data = static_cast<const T*>(array.dataPointer());
    const std::vector<std::int64_t>& shape = array.shape();
    const std::vector<std::int64_t>& strides = array.strides();
    // A shape with no dimensions is read as a single row of one element.
    const std::size_t outer = shape.empty() ? 0 : shape.size() - 1;
    const std::int64_t inner = shape.empty() ? 1 : shape[outer];
    const std::int64_t step = shape.empty() ? 1 : strides[outer];
    std::vector<std::int64_t> index(outer, 0);
    std::int64_t row = 0;  // storage position of the current row's first element
    for (float* end = out + array.count(); out != end; out += inner) {
        if constexpr (std::is_same_v<T, float>) {
            // A plain copy only when the row's elements are adjacent in storage; otherwise each
            // element is fetched at its stride.
            if (step == 1) {
                std::memcpy(out, data + row, std::size_t(inner) * sizeof(float));
            } else {
                for (std::int64_t i = 0; i < inner; ++i) out[i] = data[row + i * step];
            }
        } else if constexpr (std::is_same_v<T, std::uint16_t>) {
            // float16 storage is read as raw 16-bit patterns and widened by halfToFloat.
            for (std::int64_t i = 0; i < inner; ++i) out[i] = halfToFloat(data[row + i * step]);
        } else {
            for (std::int64_t i = 0; i < inner; ++i) out[i] = float(data[row + i * step]);
        }
        // Advances row to the next row's first element. With shape [2, 3] and strides [4, 1] (one
        // padding element per row), row goes 0, then 4; after the second row index[0] reaches 2,
        // so row drops back by 4 x 2 to 0 and the loop ends because out has reached the end.
        for (std::size_t d = outer; d-- > 0;) {
            row += strides[d];
            if (++index[d] < shape[d]) break;
            row -= strides[d] * shape[d];
            index[d] = 0;
        }
    }
}

// Copies `source` into `target` element by element (both have the same count).
void copyInto(const MLMultiArray& source, MLMultiArray& target) {
    // The single memmove applies only when type, shape and strides match and the storage holds
    // exactly count elements with no padding; otherwise elements are copied one by one by linear
    // index, through value and setValue.
    if (source.dataType() == target.dataType() && source.strides() == target.strides() &&
        source.shape() == target.shape() &&
        source.storageByteCount() == std::size_t(source.count()) * elementSize(source.dataType())) {
        std::memmove(target.dataPointer(), source.dataPointer(), source.storageByteCount());
        return;
    }
    for (std::int64_t i = 0; i < source.count(); ++i) target.setValue(i, source.value(i));
}

}  // namespace

std::shared_ptr<MLModel> MLModel::load(const std::filesystem::path& url,
                                       const MLModelConfiguration& configuration) {
    Registry& reg = registry();
    std::uint64_t loadNumber;
    {
        // The load is recorded before any check, so failed loads are listed too, in the order they
        // started.
        tessel::MutexLock lock(reg.mutex_);
        loadNumber = reg.loads.add({url, configuration, false});
    }
    std::error_code error;
    if (!std::filesystem::is_directory(url, error)) fail(url, "not a compiled model folder");

    Manifest manifest;
    std::vector<std::tuple<std::string, std::string, std::size_t, std::size_t>> tensors;
    try {
        // Any JSON error (missing key, wrong type, bad syntax) and the invalid_argument exceptions
        // thrown here all become one malformed-manifest error.
        nlohmann::json json = nlohmann::json::parse(readFile(url / "manifest.json"));
        if (json.at("format").get<std::string>() != "tessel.mlmodelc")
            throw std::invalid_argument("not a tessel.mlmodelc manifest");
        if (json.at("formatVersion").get<int>() != 1)
            throw std::invalid_argument("unsupported format version");
        manifest.kind = json.at("kind").get<std::string>();
        manifest.inputs = parseFeatures(json.at("inputs"));
        manifest.outputs = parseFeatures(json.at("outputs"));
        if (json.contains("parameters")) manifest.parameters = json.at("parameters");
        if (!manifest.parameters.is_object())
            throw std::invalid_argument("parameters must be an object");
        // The weights list is optional; with no tensors weights.bin is never opened.
        for (const auto& tensor : json.value("weights", nlohmann::json::array())) {
            std::string type = tensor.at("type").get<std::string>();
            if (type != "float32" && type != "int32")
                throw std::invalid_argument("weights tensors must be float32 or int32");
            tensors.emplace_back(tensor.at("name").get<std::string>(), type,
                                 tensor.at("offset").get<std::size_t>(),
                                 tensor.at("count").get<std::size_t>());
        }
    } catch (const std::exception& e) {
        fail(url, std::string("malformed manifest.json (") + e.what() + ")");
    }

    ArchitectureFactory factory;
    {
        tessel::MutexLock lock(reg.mutex_);
        // Built-in kinds are looked up first, so a scripted registration under a built-in name is
        // never used.
        auto found = reg.builtIn.find(manifest.kind);
        if (found != reg.builtIn.end()) {
            factory = found->second;
        } else if (auto scripted = reg.scripted.find(manifest.kind);
                   scripted != reg.scripted.end()) {
            factory = scripted->second;
        }
    }
    if (!factory) fail(url, "unknown model kind '" + manifest.kind + "'");

    // Architectures keep spans into these tensors, so the Weights object sits behind a shared
    // pointer that the model keeps. Moving the pointer later leaves the tensors in place and the
    // spans valid.
    auto weightsOwner = std::make_shared<Weights>();
    Weights& weights = *weightsOwner;
    if (!tensors.empty()) {
        std::string bytes;
        try {
            bytes = readFile(url / "weights.bin");
        } catch (const std::exception&) {
            fail(url, "weights.bin is missing");
        }
        for (const auto& [name, type, offset, count] : tensors) {
            if (offset % 4 != 0) fail(url, "tensor '" + name + "' is not 4-byte aligned");
            // Compares against the words left after offset, using min so an offset past the end
            // leaves zero instead of wrapping, and dividing so count x 4 cannot overflow. With 100
            // bytes, offset 96 and count 2: (100 - 96) / 4 = 1 < 2, so it fails.
            if (count > (bytes.size() - std::min(offset, bytes.size())) / 4)
                fail(url, "weights.bin is too short for tensor '" + name + "' (" +
                              std::to_string(bytes.size()) + " bytes)");
            // Two tensors with the same name leave the later one, since adding replaces.
            if (type == "float32")
                weights.addFloats(name, words<float>(bytes, offset, count));
            else
                weights.addInts(name, words<std::int32_t>(bytes, offset, count));
        }
    }

    std::unique_ptr<Architecture> architecture;
    try {
        // Parameter and tensor checks in the architecture's constructor throw; those errors are
        // reported here with the folder path.
        architecture = factory(manifest, weights);
    } catch (const std::exception& e) {
        fail(url, e.what());
    }

    std::shared_ptr<MLModel> model(new MLModel);
    for (const auto& input : manifest.inputs)
        model->description_.inputDescriptionsByName[input.name] = input;
    for (const auto& output : manifest.outputs)
        model->description_.outputDescriptionsByName[output.name] = output;
    model->configuration_ = configuration;
    model->weights_ = std::move(weightsOwner);
    model->architecture_ = std::move(architecture);
    // Counted only once the model is fully built; the destructor undoes it.
    ++reg.live;
    tessel::MutexLock lock(reg.mutex_);
    // The record is marked only if it is still present and is the one this load added; clearLoads
    // or newer loads may have dropped it.
    if (auto* load = reg.loads.find(loadNumber); load != nullptr && load->url == url)
        load->succeeded = true;
    return model;
}

MLModel::~MLModel() {
    --registry().live;
}

std::shared_ptr<MLFeatureProvider> MLModel::prediction(const MLFeatureProvider& input) const {
    return prediction(input, MLPredictionOptions{});
}

std::shared_ptr<MLFeatureProvider> MLModel::prediction(const MLFeatureProvider& input,
                                                       const MLPredictionOptions& options) const {
    std::map<std::string, MLFeatureValue> checked;
    // Each declared input must be present as an array of the same rank, with every dimension equal
    // or declared -1: declared [1, -1, 80] accepts [1, 37, 80] but rejects [37, 80]. Only declared
    // inputs reach the architecture; other features are dropped.
    for (const auto& [name, declared] : description_.inputDescriptionsByName) {
        auto value = input.featureValue(name);
        if (!value || !value->multiArrayValue())
            throw Error("Required input feature not passed to the model: " + name);
        const auto& array = value->multiArrayValue();
        bool fits = array->shape().size() == declared.shape.size();
        for (std::size_t i = 0; fits && i < declared.shape.size(); ++i)
            fits = declared.shape[i] == -1 || declared.shape[i] == array->shape()[i];
        if (!fits)
            throw Error("Input '" + name + "' has shape " + shapeText(array->shape()) +
                        ", the model expects " + shapeText(declared.shape));
        checked.emplace(name, *value);
    }
    MLDictionaryFeatureProvider inputs(std::move(checked));
    std::map<std::string, std::shared_ptr<MLMultiArray>> outputs = architecture_->predict(inputs);

    std::map<std::string, MLFeatureValue> result;
    for (auto& [name, array] : outputs) {
        auto backing = options.outputBackings.find(name);
        // A null backing counts as none. Backings need the same element count, not the same shape:
        // the values are copied in and the backing array itself becomes the output's value.
        if (backing != options.outputBackings.end() && backing->second) {
            if (backing->second->count() != array->count())
                throw Error("Output backing for '" + name + "' has shape " +
                            shapeText(backing->second->shape()) + ", the output has " +
                            shapeText(array->shape()));
            copyInto(*array, *backing->second);
            result.emplace(name, MLFeatureValue(backing->second));
        } else {
            result.emplace(name, MLFeatureValue(array));
        }
    }
    return std::make_shared<MLDictionaryFeatureProvider>(std::move(result));
}

// Weights and helpers.

void Weights::addFloats(std::string name, std::vector<float> values) {
    // Replaces any earlier tensor of the same name.
    floats_[std::move(name)] = std::move(values);
}

void Weights::addInts(std::string name, std::vector<std::int32_t> values) {
    ints_[std::move(name)] = std::move(values);
}

namespace {

// The tensor `name` of `tensors`, checked as Weights::floats and Weights::ints promise.
template <typename T>
std::span<const T> tensor(const std::map<std::string, std::vector<T>>& tensors,
                          const std::string& name, std::int64_t count, const char* type) {
    auto found = tensors.find(name);
    if (found == tensors.end())
        throw Error(std::string(type) + " weights '" + name + "' are missing");
    // A negative count accepts any size. The span points into the map's vector and stays valid
    // while the Weights object lives and that name is not added again.
    if (count >= 0 && found->second.size() != std::size_t(count))
        throw Error("weights '" + name + "' have " + std::to_string(found->second.size()) +
                    " values, " + std::to_string(count) + " expected");
    return found->second;
}

}  // namespace

std::span<const float> Weights::floats(const std::string& name, std::int64_t count) const {
    return tensor(floats_, name, count, "float32");
}

std::span<const std::int32_t> Weights::ints(const std::string& name, std::int64_t count) const {
    return tensor(ints_, name, count, "int32");
}

const MLMultiArray& inputArray(const MLFeatureProvider& inputs, const std::string& name) {
    auto value = inputs.featureValue(name);
    if (!value || !value->multiArrayValue()) throw Error("Missing input " + name);
    return *value->multiArrayValue();
}

std::vector<float> readFloats(const MLMultiArray& array) {
    std::vector<float> values(std::size_t(array.count()));
    // An array with no elements returns here, so readRowMajor never walks empty storage.
    if (values.empty()) return values;
    switch (array.dataType()) {
        case MLMultiArrayDataType::float16:
            readRowMajor<std::uint16_t>(array, values.data());
            break;
        case MLMultiArrayDataType::float32:
            readRowMajor<float>(array, values.data());
            break;
        case MLMultiArrayDataType::float64:
            readRowMajor<double>(array, values.data());
            break;
        case MLMultiArrayDataType::int32:
            readRowMajor<std::int32_t>(array, values.data());
            break;
    }
    return values;
}

std::span<const float> floatsOf(const MLMultiArray& array, std::vector<float>& scratch) {
    bool dense = array.dataType() == MLMultiArrayDataType::float32;
    std::int64_t stride = 1;
    // Checks from the innermost dimension that each stride equals the product of the extents
    // inside it. Shape [1, 3, 4] with strides [12, 4, 1] is dense and read in place; strides [15,
    // 5, 1] fail at the middle dimension (5 against 4) and are copied. Callers must keep both the
    // array and scratch alive while using the span.
    for (std::size_t d = array.shape().size(); dense && d-- > 0;) {
        // A dimension of one element is never stepped over, whatever its stride.
        dense = array.shape()[d] == 1 || array.strides()[d] == stride;
        stride *= array.shape()[d];
    }
    if (dense) return {static_cast<const float*>(array.dataPointer()), std::size_t(array.count())};
    scratch = readFloats(array);
    return scratch;
}

std::shared_ptr<MLMultiArray> makeStridedFloatArray(std::vector<std::int64_t> shape,
                                                    std::vector<std::int64_t> strides,
                                                    std::size_t elements) {
    // At least one element is allocated, so an empty shape still gets a block, and the deleter
    // releases the same byte count.
    const std::size_t bytes = std::max<std::size_t>(elements, 1) * sizeof(float);
    void* storage = acquireZeroedStorage(bytes);
    if (storage == nullptr) throw Error("Multi-array memory could not be allocated");
    try {
        return MLMultiArray::make(storage, std::move(shape), MLMultiArrayDataType::float32,
                                  std::move(strides),
                                  [bytes](void* block) { releaseStorage(block, bytes); });
    } catch (...) {
        // The block goes back to the recycler if making the array throws, for example when array
        // creations are set to fail.
        releaseStorage(storage, bytes);
        throw;
    }
}

std::int64_t readScalar(const MLMultiArray& array, std::int64_t fallback) {
    // An empty array or a NaN or infinite value gives the fallback. The clamp keeps the conversion
    // within int64's range of about 9.22e18; fractions truncate toward zero, so 3.7 gives 3.
    if (array.count() == 0) return fallback;
    double value = array.value(0);
    if (!std::isfinite(value)) return fallback;
    return std::int64_t(std::clamp(value, -9.0e18, 9.0e18));
}

std::shared_ptr<MLMultiArray> makeFloatArray(std::vector<std::int64_t> shape,
                                             std::span<const float> values) {
    auto array = MLMultiArray::make(std::move(shape), MLMultiArrayDataType::float32);
    // The shape's count must equal the values given; elements are four bytes each.
    if (std::size_t(array->count()) != values.size()) throw Error("Output size mismatch");
    if (!values.empty()) std::memcpy(array->dataPointer(), values.data(), values.size() * 4);
    return array;
}

std::shared_ptr<MLMultiArray> makeIntArray(std::vector<std::int64_t> shape,
                                           std::span<const std::int32_t> values) {
    auto array = MLMultiArray::make(std::move(shape), MLMultiArrayDataType::int32);
    if (std::size_t(array->count()) != values.size()) throw Error("Output size mismatch");
    if (!values.empty()) std::memcpy(array->dataPointer(), values.data(), values.size() * 4);
    return array;
}

std::int64_t intParameter(const Manifest& manifest, const std::string& name) {
    auto found = manifest.parameters.find(name);
    // Only JSON integers qualify, so 3.0 in the manifest is rejected here, while doubleParameter
    // accepts both 3 and 3.0.
    if (found == manifest.parameters.end() || !found->is_number_integer())
        throw Error("integer parameter '" + name + "' is missing");
    return found->get<std::int64_t>();
}

double doubleParameter(const Manifest& manifest, const std::string& name) {
    auto found = manifest.parameters.find(name);
    if (found == manifest.parameters.end() || !found->is_number())
        throw Error("number parameter '" + name + "' is missing");
    return found->get<double>();
}

namespace control {

void registerKind(const std::string& kind, ArchitectureFactory factory) {
    Registry& reg = registry();
    tessel::MutexLock lock(reg.mutex_);
    // Replaces any earlier scripted factory of that name.
    reg.scripted[kind] = std::move(factory);
}

void unregisterKind(const std::string& kind) {
    Registry& reg = registry();
    tessel::MutexLock lock(reg.mutex_);
    reg.scripted.erase(kind);
}

std::vector<Load> loads() {
    Registry& reg = registry();
    tessel::MutexLock lock(reg.mutex_);
    return reg.loads.all();
}

void clearLoads() {
    Registry& reg = registry();
    tessel::MutexLock lock(reg.mutex_);
    reg.loads.clear();
}

std::size_t liveModels() {
    // Read without the mutex, so the count may change right after it is read.
    return registry().live.load();
}

}  // namespace control
}  // namespace coreml
