#pragma once
// A compiled speech model set loaded from one local folder: four models, an optional CTC head,
// the configuration they were loaded with, the vocabulary and the model version. Nothing is
// downloaded or compiled; loading holds no state and may run on any thread.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "audio/canorus/asr_constants.h"
#include "platform/coreml/model.h"

namespace tessel::canorus {

enum class AsrModelVersion : std::uint8_t { v3 };

// The fixed properties of a version (for v3: blank 8192, 2 decoder layers, hidden size 1024,
// separate preprocessor and encoder, of the v3 family).
std::int64_t blankId(AsrModelVersion version);
std::int64_t decoderLayers(AsrModelVersion version);
std::int64_t encoderHiddenSize(AsrModelVersion version);
bool hasFusedEncoder(AsrModelVersion version);
bool isV3Family(AsrModelVersion version);

// Which encoder file of the version is loaded.
enum class ParakeetEncoderPrecision : std::uint8_t { int8, int8V2, int4 };

struct ModelFileNames {
    std::string encoder, decoder, joint, vocabulary;
};
ModelFileNames getModelFileNames(AsrModelVersion version,
                                 ParakeetEncoderPrecision encoderPrecision);
inline constexpr const char* preprocessorFileName = "Preprocessor.mlmodelc";
inline constexpr const char* ctcHeadFileName = "CtcHead.mlmodelc";

// The loader's error; description() is what the speech front shows.
class AsrModelsError : public std::exception {
public:
    enum class Kind { modelNotFound, loadingFailed };
    // "ASR model '<file>' not found at: <path>"
    static AsrModelsError modelNotFound(const std::string& fileName,
                                        const std::filesystem::path& url);
    // "Failed to load ASR models: <message>"
    static AsrModelsError loadingFailed(const std::string& message);

    Kind kind() const { return kind_; }
    const std::string& fileName() const { return detail_; }  // modelNotFound
    const std::string& message() const { return detail_; }   // loadingFailed
    const std::filesystem::path& url() const { return url_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    AsrModelsError(Kind kind, std::string detail, std::filesystem::path url,
                   std::string description)
        : kind_(kind),
          detail_(std::move(detail)),
          url_(std::move(url)),
          description_(std::move(description)) {}
    Kind kind_;
    std::string detail_;
    std::filesystem::path url_;
    std::string description_;
};

struct AsrModels {
    std::shared_ptr<coreml::MLModel> encoder;  // absent only for a fused-encoder version
    std::shared_ptr<coreml::MLModel> preprocessor;
    std::shared_ptr<coreml::MLModel> decoder;
    std::shared_ptr<coreml::MLModel> joint;
    std::shared_ptr<coreml::MLModel> ctcHead;  // present when the folder has one; never run
    coreml::MLModelConfiguration configuration;
    Vocabulary vocabulary;
    AsrModelVersion version = AsrModelVersion::v3;

    bool usesSplitFrontend() const { return !hasFusedEncoder(version); }

    // Low-precision GPU accumulation on, compute units CPU and Neural Engine.
    static coreml::MLModelConfiguration defaultConfiguration();

    // Loads the folder: vocabulary (which must hold every id below the blank), encoder (with
    // encoderComputeUnits when given), CTC head when present, preprocessor (CPU only), decoder,
    // joint. Throws AsrModelsError, or the platform's error unchanged; nothing stays loaded
    // after a failure.
    static AsrModels loadLocal(
        const std::filesystem::path& folder, AsrModelVersion version = AsrModelVersion::v3,
        std::optional<coreml::MLModelConfiguration> configuration = std::nullopt,
        ParakeetEncoderPrecision encoderPrecision = ParakeetEncoderPrecision::int8V2,
        std::optional<coreml::MLComputeUnits> encoderComputeUnits = std::nullopt);

    // Reads a vocabulary file: a JSON array of texts (id = index) or an object of texts whose
    // keys are decimal ids (other keys skipped).
    static Vocabulary parseVocabulary(const std::filesystem::path& url);
};

}  // namespace tessel::canorus
