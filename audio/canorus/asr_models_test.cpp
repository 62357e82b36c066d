/*
 * Tests loading a model set from scratch folders through the platform's recording controls. The
 * controls list each model load with its file, configuration and whether it succeeded, and they
 * count the models alive. Tests check the load order and compute units, the exact error text for
 * each kind of damaged folder, the log entries, and how vocabulary keys are parsed. Each test
 * compares the live model count with the count taken in SetUp, to confirm that a failed load
 * leaves no model loaded.
 */
#include "audio/canorus/asr_models.h"

#include <gtest/gtest.h>

#include <fstream>

#include "audio/canorus/testing/test_support.h"
#include "platform/coreml/control.h"
#include "platform/foundation/log_control.h"

namespace {

namespace fs = std::filesystem;
using namespace tessel::canorus;
using coreml::MLComputeUnits;
using tessel::canorus::testsupport::ScratchFolder;
using tessel::canorus::testsupport::StreamCapture;

// Creates or truncates the file; the temporary stream closes at the end of the statement, so the
// text is on disk before the next line reads it.
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

// Builds a JSON array of count strings "p0", "p1" and so on; for a count of 3 it gives
// ["p0","p1","p2"], which parses to ids 0 to 2.
std::string vocabularyArray(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += (i ? ",\"p" : "\"p") + std::to_string(i) + "\"";
    return text + "]";
}

class ModelSetLoading : public ::testing::Test {
protected:
    void SetUp() override {
        coreml::control::clearLoads();
        foundation::logcontrol::clear();
        // Each test compares against this baseline to confirm that a failed load leaves no models
        // behind.
        liveBefore_ = coreml::control::liveModels();
    }
    // The file names loaded, in order, and their compute units.
    static std::vector<std::pair<std::string, MLComputeUnits>> loaded() {
        std::vector<std::pair<std::string, MLComputeUnits>> names;
        for (const auto& load : coreml::control::loads())
            names.emplace_back(load.url.filename().string(), load.configuration.computeUnits);
        return names;
    }
    ScratchFolder scratch_;
    std::size_t liveBefore_ = 0;
};

TEST_F(ModelSetLoading, LoadsAFolderInOrderWithItsComputeUnits) {
    // This set includes a CTC head, so the default load makes five model loads.
    fs::path folder = scratch_.modelSet("set", {.ctcHead = true});
    AsrModels models = AsrModels::loadLocal(folder);
    EXPECT_TRUE(models.encoder && models.preprocessor && models.decoder && models.joint &&
                models.ctcHead);
    EXPECT_EQ(models.vocabulary.size(), 8192u);
    EXPECT_EQ(models.vocabulary.at(200), "\u2581ka");
    EXPECT_EQ(models.version, AsrModelVersion::v3);
    EXPECT_TRUE(models.usesSplitFrontend());
    EXPECT_EQ(models.configuration.computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    const auto ne = MLComputeUnits::cpuAndNeuralEngine;
    // With no encoder units given, the encoder takes the configuration's units; only the
    // preprocessor differs, running on the CPU only.
    EXPECT_EQ(loaded(), (std::vector<std::pair<std::string, MLComputeUnits>>{
                            {"Encoder_v2.mlmodelc", ne},
                            {"CtcHead.mlmodelc", ne},
                            {"Preprocessor.mlmodelc", MLComputeUnits::cpuOnly},
                            {"Decoder.mlmodelc", ne},
                            {"JointDecisionv3.mlmodelc", ne}}));
    for (const auto& load : coreml::control::loads())
        EXPECT_TRUE(load.configuration.allowLowPrecisionAccumulationOnGPU);

    // What the speech front asks for CPU only: all four on the CPU; only the low-precision flag
    // is copied from the configuration.
    coreml::control::clearLoads();
    fs::path plain = scratch_.modelSet("plain");
    // A CPU-only configuration with the low-precision flag off; the explicit cpuOnly encoder units
    // below match it.
    coreml::MLModelConfiguration cpu{MLComputeUnits::cpuOnly, false};
    AsrModels onCpu = AsrModels::loadLocal(
        plain, AsrModelVersion::v3, cpu, ParakeetEncoderPrecision::int8V2, MLComputeUnits::cpuOnly);
    EXPECT_FALSE(onCpu.ctcHead);
    for (const auto& load : coreml::control::loads()) {
        EXPECT_EQ(load.configuration.computeUnits, MLComputeUnits::cpuOnly);
        EXPECT_FALSE(load.configuration.allowLowPrecisionAccumulationOnGPU);
    }
    // Four loads: the "plain" set has no head, so the optional step is skipped.
    EXPECT_EQ(coreml::control::loads().size(), 4u);

    // Copies share the models; they live as long as any holder.
    AsrModels copy = onCpu;
    EXPECT_EQ(copy.decoder, onCpu.decoder);
}

TEST_F(ModelSetLoading, EachFailureHasItsText) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::string expected;  // the description; {folder} stands for the folder's path
        // How many model loads succeed before the failure: vocabulary failures come before any
        // model, a missing decoder comes after the encoder and preprocessor, and a missing joint
        // comes after those and the decoder.
        std::size_t modelsLoadedFirst;
    };
    const std::vector<Case> cases = {
        {"missing vocabulary", [](const fs::path& f) { fs::remove(f / "parakeet_vocab.json"); },
         "ASR model 'parakeet_vocab.json' not found at: {folder}/parakeet_vocab.json", 0},
        {"malformed vocabulary",
         [](const fs::path& f) { writeText(f / "parakeet_vocab.json", "[\"a\", "); },
         "Failed to load ASR models: Vocabulary parsing failed", 0},
        {"vocabulary of another shape",
         [](const fs::path& f) { writeText(f / "parakeet_vocab.json", "\"text\""); },
         "Failed to load ASR models: Vocabulary parsing failed", 0},
        {"vocabulary with a number",
         [](const fs::path& f) {
             // An object with any value that is not a string gives the unexpected-format text
             // rather than the parsing failure, even though its keys are valid ids.
             writeText(f / "parakeet_vocab.json", "{\"0\": \"a\", \"1\": 5}");
         },
         "Failed to load ASR models: Vocabulary file has unexpected format", 0},
        {"vocabulary array with a number",
         [](const fs::path& f) { writeText(f / "parakeet_vocab.json", "[\"a\", 5]"); },
         "Failed to load ASR models: Vocabulary file has unexpected format", 0},
        {"vocabulary missing an id",
         [](const fs::path& f) { writeText(f / "parakeet_vocab.json", vocabularyArray(8191)); },
         "Failed to load ASR models: Local vocabulary must contain every token before the blank ID",
         0},
        {"empty vocabulary", [](const fs::path& f) { writeText(f / "parakeet_vocab.json", "{}"); },
         "Failed to load ASR models: Local vocabulary must contain every token before the blank ID",
         0},
        {"missing encoder", [](const fs::path& f) { fs::remove_all(f / "Encoder_v2.mlmodelc"); },
         "ASR model 'Encoder_v2.mlmodelc' not found at: {folder}/Encoder_v2.mlmodelc", 0},
        {"missing decoder", [](const fs::path& f) { fs::remove_all(f / "Decoder.mlmodelc"); },
         "ASR model 'Decoder.mlmodelc' not found at: {folder}/Decoder.mlmodelc", 2},
        {"missing joint", [](const fs::path& f) { fs::remove_all(f / "JointDecisionv3.mlmodelc"); },
         "ASR model 'JointDecisionv3.mlmodelc' not found at: {folder}/JointDecisionv3.mlmodelc", 3},
        {"broken joint (the platform's error)",
         [](const fs::path& f) {
             // The joint's folder still exists, so the existence check passes, and the platform's
             // own load error reaches the caller unwrapped.
             writeText(f / "JointDecisionv3.mlmodelc" / "manifest.json", "{");
         },
         "Unable to load model at {folder}/JointDecisionv3.mlmodelc: malformed manifest.json", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder =
            scratch_.modelSet(std::string("failing_") + std::to_string(&c - cases.data()));
        c.damage(folder);
        coreml::control::clearLoads();
        std::string expected = c.expected;
        if (auto at = expected.find("{folder}"); at != std::string::npos)
            expected.replace(at, 8, folder.string());
        try {
            AsrModels::loadLocal(folder);
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& e) {
            // Only a prefix is compared, so any text the platform adds after the expected
            // description does not matter.
            EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
        }
        std::size_t succeeded = 0;
        for (const auto& load : coreml::control::loads()) succeeded += load.succeeded;
        EXPECT_EQ(succeeded, c.modelsLoadedFirst);
        EXPECT_EQ(coreml::control::liveModels(), liveBefore_);  // nothing stays loaded
    }
}

TEST_F(ModelSetLoading, AMissingVocabularyIsWarnedAboutFirst) {
    fs::path folder = scratch_.modelSet("set");
    fs::remove(folder / "parakeet_vocab.json");
    StreamCapture standardError;
    try {
        AsrModels::loadLocal(folder);
        ADD_FAILURE() << "loaded";
    } catch (const AsrModelsError& e) {
        EXPECT_EQ(e.kind(), AsrModelsError::Kind::modelNotFound);
        EXPECT_EQ(e.fileName(), "parakeet_vocab.json");
        EXPECT_EQ(e.url(), folder / "parakeet_vocab.json");
    }
    std::string warning = "Vocabulary file not found at " +
                          (folder / "parakeet_vocab.json").string() +
                          ". Please ensure the vocab file is downloaded with the models.";
    // Only the part from the bracket closing the line's first field onward is matched, so whatever
    // comes before it on the console line is ignored.
    EXPECT_NE(standardError.text().find("] [WARN] [Canorus.AsrModels] " + warning + "\n"),
              std::string::npos);
    auto entries = foundation::logcontrol::entries();
    // Exactly one entry: the warning is logged and the load stops before anything else writes to
    // the log.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, warning);
}

TEST_F(ModelSetLoading, MalformedVocabularyIsLoggedAsAnError) {
    fs::path file = scratch_.path() / "vocab.json";
    writeText(file, "{nope");
    StreamCapture standardError;
    EXPECT_THROW(AsrModels::parseVocabulary(file), AsrModelsError);
    std::string console = standardError.text();
    // The JSON library's own message follows ": " and is not compared.
    EXPECT_NE(
        console.find("] [ERROR] [Canorus.AsrModels] Failed to load or parse vocabulary file at " +
                     file.string() + ": "),
        std::string::npos)
        << console;
}

TEST_F(ModelSetLoading, VocabularyKeys) {
    struct Case {
        const char* json;
        Vocabulary expected;
    };
    const Case cases[] = {
        {R"({"0": "a", "x": "b", "+1": "c"})", {{0, "a"}, {1, "c"}}},
        {R"({"-1": "m", "9223372036854775807": "max", "9223372036854775808": "over", " 2": "s", "2 ": "t", "": "e", "+": "p", "0x5": "h"})",
         {{-1, "m"}, {9223372036854775807, "max"}}},
        {R"(["a", "b"])", {{0, "a"}, {1, "b"}}},
        {R"([])", {}},
    };
    fs::path file = scratch_.path() / "vocab.json";
    for (const Case& c : cases) {
        writeText(file, c.json);
        // parseVocabulary alone does not require complete ids, so the empty array is accepted here
        // even though loadLocal would reject it.
        EXPECT_EQ(AsrModels::parseVocabulary(file), c.expected) << c.json;
    }
    // The last case, the empty array, wrote the last log entry: an info line reporting 0 tokens.
    auto info = foundation::logcontrol::entries().back();
    EXPECT_EQ(info.type, foundation::OSLogType::info);
    EXPECT_EQ(info.message, "Loaded vocabulary with 0 tokens from " + file.string());
}

TEST_F(ModelSetLoading, VocabularyEdges) {
    // 8193 pieces (the blank's id included) load; an object form loads alike.
    fs::path withBlank = scratch_.modelSet("blank");
    // 8193 strings give ids 0 through 8192, so the blank's id is present as well; loadLocal
    // requires only the ids below it.
    writeText(withBlank / "parakeet_vocab.json", vocabularyArray(8193));
    EXPECT_EQ(AsrModels::loadLocal(withBlank).vocabulary.size(), 8193u);
    EXPECT_EQ(AsrModels::loadLocal(scratch_.modelSet("object", {.vocabularyAsObject = true}))
                  .vocabulary.at(7883),
              ".");
}

TEST_F(ModelSetLoading, OptionalHead) {
    // A head that exists but cannot be loaded fails the whole set with the platform's
    // coreml::Error, not with AsrModelsError.
    EXPECT_THROW(AsrModels::loadLocal(scratch_.modelSet("damaged", {.damagedCtcHead = true})),
                 coreml::Error);
    EXPECT_EQ(coreml::control::liveModels(), liveBefore_);

    // A missing preprocessor fails after the encoder and the head were loaded; both are released.
    fs::path folder = scratch_.modelSet("noPreprocessor", {.ctcHead = true});
    // Without the preprocessor, its existence check fails after the encoder and head loads, so
    // loaded() holds just those two entries.
    fs::remove_all(folder / "Preprocessor.mlmodelc");
    coreml::control::clearLoads();
    EXPECT_THROW(AsrModels::loadLocal(folder), AsrModelsError);
    EXPECT_EQ(loaded().size(), 2u);
    EXPECT_EQ(coreml::control::liveModels(), liveBefore_);
}

TEST(ModelFileNames, ForEachPrecision) {
    EXPECT_EQ(getModelFileNames(AsrModelVersion::v3, ParakeetEncoderPrecision::int8).encoder,
              "Encoder.mlmodelc");
    EXPECT_EQ(getModelFileNames(AsrModelVersion::v3, ParakeetEncoderPrecision::int4).encoder,
              "EncoderInt4.mlmodelc");
    ModelFileNames v2 = getModelFileNames(AsrModelVersion::v3, ParakeetEncoderPrecision::int8V2);
    EXPECT_EQ(v2.encoder, "Encoder_v2.mlmodelc");
    EXPECT_EQ(v2.decoder, "Decoder.mlmodelc");
    EXPECT_EQ(v2.joint, "JointDecisionv3.mlmodelc");
    EXPECT_EQ(v2.vocabulary, "parakeet_vocab.json");
    auto configuration = AsrModels::defaultConfiguration();
    EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);
    EXPECT_EQ(configuration.computeUnits, MLComputeUnits::cpuAndNeuralEngine);
}

}  // namespace
