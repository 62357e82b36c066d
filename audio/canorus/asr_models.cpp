/*
 * Loads a compiled speech model set from one folder into a single AsrModels value. It first reads
 * and checks the JSON vocabulary, then loads the encoder, an optional CTC head, the preprocessor,
 * the decoder and the joint model, in that order. Each model gets a fresh configuration built from
 * the compute units it needs plus the set's low-precision flag. Missing files and bad vocabularies
 * throw AsrModelsError; a failure inside the platform loader reaches the caller unchanged. The
 * version's fixed properties are constants, identical for the enum's single value.
 */
#include "audio/canorus/asr_models.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "audio/canorus/app_logger.h"

namespace tessel::canorus {
namespace {

// A decimal integer as the vocabulary's keys are written: digits with an optional leading
// "+" or "-", fitting 64 bits, nothing else.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // After at most one sign, the first character must be a digit, which rejects a second sign, a
    // leading space, and a bare "+" or "-".
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    // Parse the magnitude as unsigned so that -9223372036854775808 fits.
    std::uint64_t magnitude = 0;
    // from_chars must consume the whole text, so "2 " fails, and so does "0x5", where only the 0
    // is parsed.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // The negative limit is one larger than the positive one: "9223372036854775808" is rejected,
    // but "-9223372036854775808" is accepted.
    const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    if (magnitude > limit) return std::nullopt;
    // For the most negative value, 0 - 2^63 in unsigned arithmetic is 2^63, which converts to the
    // smallest int64_t.
    return negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
}

std::shared_ptr<coreml::MLModel> component(const std::filesystem::path& folder,
                                           const std::string& fileName,
                                           coreml::MLComputeUnits units,
                                           const coreml::MLModelConfiguration& configuration) {
    std::filesystem::path url = folder / fileName;
    std::error_code error;
    // The error_code overload of exists does not throw, so a path whose status cannot be read is
    // reported as not found.
    if (!std::filesystem::exists(url, error)) throw AsrModelsError::modelNotFound(fileName, url);
    // A fresh configuration is built, and only the low-precision flag is copied from the caller's,
    // so the caller's compute units apply only when passed in as units.
    coreml::MLModelConfiguration own;
    own.computeUnits = units;
    own.allowLowPrecisionAccumulationOnGPU = configuration.allowLowPrecisionAccumulationOnGPU;
    return coreml::MLModel::load(url, own);
}

}  // namespace

// Each of these ignores its argument, since v3 is the enum's only value.
std::int64_t blankId(AsrModelVersion) {
    return 8192;
}
std::int64_t decoderLayers(AsrModelVersion) {
    return 2;
}
std::int64_t encoderHiddenSize(AsrModelVersion) {
    return 1024;
}
bool hasFusedEncoder(AsrModelVersion) {
    return false;
}
bool isV3Family(AsrModelVersion version) {
    return version == AsrModelVersion::v3;
}

ModelFileNames getModelFileNames(AsrModelVersion, ParakeetEncoderPrecision encoderPrecision) {
    // int8 selects "Encoder.mlmodelc", int4 selects "EncoderInt4.mlmodelc", and any other
    // precision (int8V2) selects "Encoder_v2.mlmodelc"; the other three names are the same for
    // every precision.
    std::string encoder = encoderPrecision == ParakeetEncoderPrecision::int8 ? "Encoder.mlmodelc"
                          : encoderPrecision == ParakeetEncoderPrecision::int4
                              ? "EncoderInt4.mlmodelc"
                              : "Encoder_v2.mlmodelc";
    return {encoder, "Decoder.mlmodelc", "JointDecisionv3.mlmodelc", "parakeet_vocab.json"};
}

AsrModelsError AsrModelsError::modelNotFound(const std::string& fileName,
                                             const std::filesystem::path& url) {
    return {Kind::modelNotFound, fileName, url,
            "ASR model '" + fileName + "' not found at: " + url.string()};
}

AsrModelsError AsrModelsError::loadingFailed(const std::string& message) {
    return {Kind::loadingFailed, message, {}, "Failed to load ASR models: " + message};
}

coreml::MLModelConfiguration AsrModels::defaultConfiguration() {
    coreml::MLModelConfiguration configuration;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    configuration.computeUnits = coreml::MLComputeUnits::cpuAndNeuralEngine;
    return configuration;
}

Vocabulary AsrModels::parseVocabulary(const std::filesystem::path& url) {
    AppLogger logger("AsrModels");
    const std::string path = url.string();
    std::error_code exists;
    // A missing file is handled before the try block, as a warning plus modelNotFound with the
    // file's own name, so it never turns into a parsing failure.
    if (!std::filesystem::exists(url, exists)) {
        logger.warning("Vocabulary file not found at " + path +
                       ". Please ensure the vocab file is downloaded with the models.");
        throw AsrModelsError::modelNotFound(url.filename().string(), url);
    }
    try {
        std::ifstream in(url, std::ios::binary);
        if (!in) throw std::runtime_error("The file could not be read.");
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Checking bad() after the read catches a stream error that happens partway through the
        // file.
        if (in.bad()) throw std::runtime_error("The file could not be read.");
        nlohmann::json json = nlohmann::json::parse(text);
        // The platform's reader accepts only an array or an object at the top level.
        if (!json.is_array() && !json.is_object())
            throw std::runtime_error(
                "The top level of the JSON text is not an array or an object.");

        Vocabulary vocabulary;
        // An array holding any value that is not a string fails this test and, not being an
        // object, falls through to the unexpected-format branch.
        if (json.is_array() &&
            std::all_of(json.begin(), json.end(), [](const auto& v) { return v.is_string(); })) {
            for (std::size_t i = 0; i < json.size(); ++i)
                vocabulary[std::int64_t(i)] = json[i].get<std::string>();
        } else if (json.is_object() && std::all_of(json.begin(), json.end(),
                                                   [](const auto& v) { return v.is_string(); })) {
            for (const auto& [key, value] : json.items())
                if (auto id = parseDecimal(key)) vocabulary[*id] = value.get<std::string>();
        } else {
            throw AsrModelsError::loadingFailed("Vocabulary file has unexpected format");
        }
        logger.info("Loaded vocabulary with " + std::to_string(vocabulary.size()) +
                    " tokens from " + path);
        return vocabulary;
    } catch (const AsrModelsError&) {
        throw;
    } catch (const std::exception& e) {
        logger.error("Failed to load or parse vocabulary file at " + path + ": " + e.what());
        throw AsrModelsError::loadingFailed("Vocabulary parsing failed");
    }
}

AsrModels AsrModels::loadLocal(const std::filesystem::path& folder, AsrModelVersion version,
                               std::optional<coreml::MLModelConfiguration> configuration,
                               ParakeetEncoderPrecision encoderPrecision,
                               std::optional<coreml::MLComputeUnits> encoderComputeUnits) {
    // The version's platform check: v3 needs nothing beyond the system's minimum.
    AsrModels models;  // released as a whole when a step below fails
    models.version = version;
    models.configuration = configuration.value_or(defaultConfiguration());
    const ModelFileNames names = getModelFileNames(version, encoderPrecision);

    models.vocabulary = parseVocabulary(folder / names.vocabulary);
    const std::int64_t blank = blankId(version);
    // An empty vocabulary counts as incomplete even though the loop would skip it. Otherwise every
    // id from 0 to blank minus 1 must be present: 8191 strings fill ids 0 to 8190 and fail at
    // 8191. Ids at or past the blank are allowed.
    bool complete = !models.vocabulary.empty();
    for (std::int64_t id = 0; complete && id < blank; ++id)
        complete = models.vocabulary.count(id) > 0;
    if (!complete)
        throw AsrModelsError::loadingFailed(
            "Local vocabulary must contain every token before the blank ID");

    const coreml::MLComputeUnits units = models.configuration.computeUnits;
    if (!hasFusedEncoder(version))
        models.encoder = component(folder, names.encoder, encoderComputeUnits.value_or(units),
                                   models.configuration);
    std::error_code error;
    // The head is loaded only when its folder exists, but once it exists a load failure still
    // throws.
    if (std::filesystem::exists(folder / ctcHeadFileName, error))
        models.ctcHead = component(folder, ctcHeadFileName, units, models.configuration);
    // The preprocessor runs on the CPU only, whatever the configuration asks for.
    models.preprocessor = component(folder, preprocessorFileName, coreml::MLComputeUnits::cpuOnly,
                                    models.configuration);
    models.decoder = component(folder, names.decoder, units, models.configuration);
    models.joint = component(folder, names.joint, units, models.configuration);
    return models;
}

}  // namespace tessel::canorus
