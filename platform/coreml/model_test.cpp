/*
 * Tests MLModel's loader and predictions against model folders written to disk during the test.
 * The ModelFolders fixture gives each of its tests a fresh temporary root, and write() lays out a
 * manifest.json and weights.bin there. ScriptedKinds also registers a "scale" kind through
 * control, so the real loader builds the Scale architecture below. The tests check several things:
 * strided reads, the error descriptions from broken folders, and hand-traced values for the
 * built-in lstm_decoder and joint_decision kinds. They also cover the bounded load record, output
 * backings, input checks and the live-model count.
 */
#include "platform/coreml/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/coreml/control.h"

namespace {

namespace fs = std::filesystem;
using coreml::MLDictionaryFeatureProvider;
using coreml::MLFeatureValue;
using coreml::MLModel;
using coreml::MLModelConfiguration;
using coreml::MLMultiArray;
using coreml::MLMultiArrayDataType;
using nlohmann::json;

// Each test gets its own root_ under the system temp directory; TearDown removes it with every
// folder that write() put in it.
class ModelFolders : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random suffix keeps runs that share a temp directory from writing into one folder,
        // since create_directories does not fail when the folder already exists.
        root_ = fs::temp_directory_path() / ("coreml_test_" + std::to_string(random()));
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Writes a model folder; `floats` go to weights.bin in order.
    fs::path write(
        const std::string& name, json manifest,
        const std::vector<std::pair<std::string, std::vector<float>>>& floats = {},
        std::size_t truncateTo = SIZE_MAX,
        const std::vector<std::pair<std::string, std::vector<std::int32_t>>>& ints = {}) {
        // All float tensors are laid out first, then all int32 tensors, back to back at 4 bytes
        // per value in the host's byte order. Each gets a manifest entry with its byte offset and
        // count: floats {{"a", {1, 2}}} and ints {{"b", {7}}} give "a" at offset 0, count 2 and
        // "b" at offset 8, count 1.
        fs::path folder = root_ / name;
        fs::create_directories(folder);
        std::string bytes;
        json tensors = json::array();
        for (const auto& [tensor, values] : floats) {
            tensors.push_back({{"name", tensor},
                               {"type", "float32"},
                               {"offset", bytes.size()},
                               {"count", values.size()}});
            bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * 4);
        }
        for (const auto& [tensor, values] : ints) {
            tensors.push_back({{"name", tensor},
                               {"type", "int32"},
                               {"offset", bytes.size()},
                               {"count", values.size()}});
            bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * 4);
        }
        // With no tensors the manifest gets no "weights" key at all. The refused joint_decision
        // case relies on this to reach its architecture's parameter check.
        if (!tensors.empty()) manifest["weights"] = tensors;
        // Both streams are temporaries, so each file is flushed and closed at the end of its
        // statement, before any load reads it.
        std::ofstream(folder / "manifest.json") << manifest.dump();
        // truncateTo cuts weights.bin short while the manifest still claims every tensor. For
        // example, the "short weights" case stores 3 floats (12 bytes) but keeps only 10.
        std::ofstream(folder / "weights.bin", std::ios::binary)
            << bytes.substr(0, std::min(truncateTo, bytes.size()));
        return folder;
    }

    // The default manifest declares one float32 input "x" and one output "y", both [1, -1], with
    // no parameters. Tests overwrite the fields their kind needs.
    static json manifest(const std::string& kind) {
        return {
            {"format", "tessel.mlmodelc"},
            {"formatVersion", 1},
            {"kind", kind},
            {"inputs", json::array({{{"name", "x"}, {"shape", {1, -1}}, {"type", "float32"}}})},
            {"outputs", json::array({{{"name", "y"}, {"shape", {1, -1}}, {"type", "float32"}}})},
            {"parameters", json::object()}};
    }

    fs::path root_;
};

// A scripted kind: y = x x weights "scale"[0].
class Scale : public coreml::Architecture {
public:
    // Asks the weights for exactly one value of tensor "scale" and keeps it. A folder written with
    // {{"scale", {3}}} triples every element.
    explicit Scale(const coreml::Weights& weights) : scale_(weights.floats("scale", 1)[0]) {}
    std::map<std::string, std::shared_ptr<MLMultiArray>> predict(
        const coreml::MLFeatureProvider& inputs) const override {
        // Converts x to floats in row-major order whatever its element type, then returns a new
        // float array of x's shape under "y".
        const MLMultiArray& x = coreml::inputArray(inputs, "x");
        std::vector<float> values = coreml::readFloats(x);
        for (float& v : values) v *= scale_;
        return {{"y", coreml::makeFloatArray(x.shape(), values)}};
    }

private:
    float scale_;
};

// The kind registry is process-wide. SetUp therefore registers "scale" for each test, and TearDown
// unregisters it so no later test can load that kind by accident.
class ScriptedKinds : public ModelFolders {
protected:
    void SetUp() override {
        ModelFolders::SetUp();
        coreml::control::registerKind("scale",
                                      [](const coreml::Manifest&, const coreml::Weights& w) {
                                          return std::make_unique<Scale>(w);
                                      });
    }
    void TearDown() override {
        coreml::control::unregisterKind("scale");
        ModelFolders::TearDown();
    }
};

// Builds a [1, n] float32 array, which matches the [1, -1] shape the default manifest declares for
// "x".
std::shared_ptr<MLMultiArray> row(const std::vector<float>& values) {
    return coreml::makeFloatArray({1, std::int64_t(values.size())}, values);
}

// view marks the cases whose layout lets floatsOf hand back the array's own storage. Those are the
// dense row-major float32 cases and the scalar. Every other case must produce the same values
// through a copy.
TEST(ReadFloats, ReadsRowMajorOrderThroughAnyStrides) {
    // `view`: floatsOf reads the array's own storage instead of a copy.
    struct Case {
        const char* name;
        MLMultiArrayDataType type;
        std::vector<std::int64_t> shape, strides;
        bool view;
    };
    const Case cases[] = {
        {"dense", MLMultiArrayDataType::float32, {2, 3}, {3, 1}, true},
        {"dense, any stride on a unit axis", MLMultiArrayDataType::float32, {1, 3}, {99, 1}, true},
        {"padded rows", MLMultiArrayDataType::float32, {1, 4, 1}, {64, 16, 1}, false},
        {"column-major", MLMultiArrayDataType::float32, {2, 3}, {1, 2}, false},
        {"strided innermost", MLMultiArrayDataType::float32, {2, 2}, {6, 3}, false},
        {"padded int32", MLMultiArrayDataType::int32, {2, 1, 3}, {16, 16, 1}, false},
        {"dense int32", MLMultiArrayDataType::int32, {2, 3}, {3, 1}, false},
        {"float16", MLMultiArrayDataType::float16, {3, 2}, {2, 1}, false},
        {"float64 reversed axes", MLMultiArrayDataType::float64, {2, 2, 2}, {1, 2, 4}, false},
        {"scalar", MLMultiArrayDataType::float32, {}, {}, true},
        {"empty", MLMultiArrayDataType::float32, {2, 0}, {1, 1}, false},
    };
    for (const Case& c : cases) {
        // 64 doubles cover the farthest element of every case. For example, "padded rows" reaches
        // float offset 3 × 16 = 48, and "padded int32" reaches int32 offset 16 + 2 = 18.
        std::vector<double> storage(64, -1.0);  // room for every case, in any element type
        auto array = MLMultiArray::make(storage.data(), c.shape, c.type, c.strides, nullptr);
        // Written through the linear index, which maps each element through the strides.
        std::vector<float> expected;
        // Values 1..count are written by linear index, so element order is row-major whatever the
        // strides. In "column-major" ({2, 3} with strides {1, 2}), linear index 1, element (0, 1),
        // lands at storage offset 2. The "empty" case has count 0 and expects an empty result.
        for (std::int64_t i = 0; i < array->count(); ++i) {
            array->setValue(i, double(i + 1));
            expected.push_back(float(i + 1));
        }
        EXPECT_EQ(coreml::readFloats(*array), expected) << c.name;
        std::vector<float> scratch;
        const std::span<const float> read = coreml::floatsOf(*array, scratch);
        EXPECT_EQ(std::vector<float>(read.begin(), read.end()), expected) << c.name;
        // The data-pointer comparison shows whether floatsOf read the storage in place (view) or
        // filled scratch.
        EXPECT_EQ(read.data() == array->dataPointer(), c.view) << c.name;
    }
}

// Every broken folder must throw coreml::Error, and its description must contain both the expected
// phrase and the folder's path.
TEST_F(ModelFolders, BrokenFoldersFailWithADescription) {
    json noKind = manifest("scale");
    noKind.erase("kind");
    json badType = manifest("scale");
    badType["inputs"][0]["type"] = "int8";
    // The ctc_head matrix "weights" has vocabSize rows and inputSize columns. It is stored
    // sparsely as parallel tensors "weights.values", "weights.rows" and "weights.cols".
    json head = manifest("ctc_head");  // a per-frame linear map of 1 input to 2 scores
    head["parameters"] = {{"inputSize", 1}, {"vocabSize", 2}};
    struct Case {
        std::string name;
        fs::path folder;
        std::string expected;  // part of the description
    };
    // In "a cell outside its matrix", row index 2 falls outside a 2-row matrix. In "a tensor of
    // another size", the cell is valid but the bias has 3 values where vocabSize 2 needs 2.
    std::vector<Case> cases = {
        {"missing folder", root_ / "Nothing.mlmodelc", "not a compiled model folder"},
        {"missing manifest",
         [&] {
             // The folder exists but has no manifest.json, which is reported the same way as an
             // unparsable manifest.
             fs::create_directories(root_ / "Empty.mlmodelc");
             return root_ / "Empty.mlmodelc";
         }(),
         "malformed manifest.json"},
        {"not JSON",
         [&] {
             fs::path folder = write("Text.mlmodelc", manifest("scale"));
             // Overwrites the manifest written just before with JSON cut off mid-object.
             std::ofstream(folder / "manifest.json") << "{\"kind\": ";
             return folder;
         }(),
         "malformed manifest.json"},
        {"no kind", write("NoKind.mlmodelc", noKind), "malformed manifest.json"},
        {"bad type", write("BadType.mlmodelc", badType), "unknown element type 'int8'"},
        {"unknown kind", write("Unknown.mlmodelc", manifest("transformer")),
         "unknown model kind 'transformer'"},
        {"short weights",
         write("Short.mlmodelc", manifest("lstm_decoder"), {{"embedding", {1, 2, 3}}}, 10),
         "weights.bin is too short for tensor 'embedding'"},
        {"refused by its architecture", write("Refused.mlmodelc", manifest("joint_decision")),
         "integer parameter 'encoderSize' is missing"},
        {"a cell outside its matrix",
         write("Outside.mlmodelc", head, {{"weights.values", {1}}, {"bias", {0, 0}}}, SIZE_MAX,
               {{"weights.rows", {2}}, {"weights.cols", {0}}}),
         "weights 'weights' index a cell outside the matrix"},
        {"a tensor of another size",
         write("Sized.mlmodelc", head, {{"weights.values", {1}}, {"bias", {0, 0, 0}}}, SIZE_MAX,
               {{"weights.rows", {1}}, {"weights.cols", {0}}}),
         "weights 'bias' have 3 values, 2 expected"},
    };
    for (const Case& c : cases) {
        try {
            // Returning at all is a failure. Only coreml::Error is caught, so any other exception
            // fails the test as well.
            MLModel::load(c.folder, {});
            ADD_FAILURE() << c.name << " loaded";
        } catch (const coreml::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
                << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.folder.string()), std::string::npos) << c.name;
        }
    }
}

// Trace for token 1: its embedding is -1.0 and h_in is 0.5. The input gate is sigmoid(0.5) and the
// forget gate sigmoid(1). The cell gate is tanh(2 × -1) and the output gate sigmoid(-1). So c =
// sigmoid(1) × 2 + sigmoid(0.5) × tanh(-2), with c_in = 2.
TEST_F(ModelFolders, TheDecoderIsAnLstmOverTokenEmbeddings) {
    // One layer of one unit over a one-wide embedding; gates in the order input, forget, cell,
    // output. The cell gate reads 2 x the embedding, the input gate the previous h.
    json manifest = ModelFolders::manifest("lstm_decoder");
    manifest["inputs"] =
        json::array({{{"name", "targets"}, {"shape", {1, 1}}, {"type", "int32"}},
                     {{"name", "h_in"}, {"shape", {1, 1, 1}}, {"type", "float32"}},
                     {{"name", "c_in"}, {"shape", {1, 1, 1}}, {"type", "float32"}}});
    manifest["parameters"] = {
        {"vocabSize", 2}, {"embeddingSize", 1}, {"hiddenSize", 1}, {"layers", 1}};
    // In lstm0, each cell's row is a gate and its column an input. Column 0 is the embedding and
    // column 1 the previous h, so cell (2, 0) weighs the embedding into the cell gate by 2, and
    // cell (0, 1) weighs h into the input gate by 1. The four biases are listed in gate order.
    auto decoder = MLModel::load(write("Decoder.mlmodelc", manifest,
                                       {{"embedding", {0.5f, -1.0f}},
                                        {"lstm0.values", {2.0f, 1.0f}},
                                        {"lstm0.bias", {0.0f, 1.0f, 0.0f, -1.0f}}},
                                       SIZE_MAX, {{"lstm0.rows", {2, 0}}, {"lstm0.cols", {0, 1}}}),
                                 {});
    // Only element 0 is set; every array built here holds a single element.
    auto array = [](MLMultiArrayDataType type, std::vector<std::int64_t> shape, double value) {
        auto result = MLMultiArray::make(std::move(shape), type);
        result->setValue(0, value);
        return result;
    };
    // The token is passed as a double and stored in an int32 array, so it is converted on the way
    // in.
    auto run = [&](double token) {
        return decoder->prediction(MLDictionaryFeatureProvider(
            {{"targets", MLFeatureValue(array(MLMultiArrayDataType::int32, {1, 1}, token))},
             {"h_in", MLFeatureValue(array(MLMultiArrayDataType::float32, {1, 1, 1}, 0.5))},
             {"c_in", MLFeatureValue(array(MLMultiArrayDataType::float32, {1, 1, 1}, 2.0))}}));
    };
    auto sigmoid = [](double x) { return 1 / (1 + std::exp(-x)); };
    const double c = sigmoid(1) * 2 + sigmoid(0.5) * std::tanh(-2.0);
    const double h = sigmoid(-1) * std::tanh(c);
    auto out = run(1);
    EXPECT_NEAR(out->featureValue("c_out")->multiArrayValue()->value(0), c, 1e-6);
    EXPECT_NEAR(out->featureValue("h_out")->multiArrayValue()->value(0), h, 1e-6);
    // With one layer, "decoder" carries the same value as h_out and keeps the [1, 1, 1] shape.
    EXPECT_NEAR(out->featureValue("decoder")->multiArrayValue()->value(0), h, 1e-6);
    EXPECT_EQ(out->featureValue("decoder")->multiArrayValue()->shape(),
              (std::vector<std::int64_t>{1, 1, 1}));
    // With vocabSize 2 the valid ids are 0 and 1, so 2 is one past the end and -1 is negative.
    for (double token : {2.0, -1.0}) {
        try {
            run(token);
            ADD_FAILURE() << "token " << token << " was decoded";
        } catch (const coreml::Error& e) {
            EXPECT_NE(std::string(e.what()).find("is outside the vocabulary"), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(ModelFolders, AnInputOfAnotherShapeIsRefusedNotRead) {
    // The encoder and the CTC head read "mel" and "encoder" as [1, bands or width, frames]; a
    // manifest may declare them of any rank and batch, and the model checks only that.
    struct Case {
        std::string kind, input;
        std::vector<std::int64_t> shape;  // declared with -1s, and fed
    };
    const Case cases[] = {
        {"encoder", "mel", {1, 1}},
        {"encoder", "mel", {0, 1, 1}},
        {"ctc_head", "encoder", {1, 1}},
        {"ctc_head", "encoder", {0, 1, 1}},
    };
    for (const Case& c : cases) {
        json model = manifest(c.kind);
        // The declared shape is all -1s of the fed rank, so the description check passes. Any
        // refusal must then come from the architecture's own [1, -1, -1] check.
        model["inputs"] = json::array({{{"name", c.input},
                                        {"shape", std::vector<std::int64_t>(c.shape.size(), -1)},
                                        {"type", "float32"}}});
        fs::path folder;
        if (c.kind == "encoder") {
            // The encoder kind also declares an int32 "mel_length" of shape [1] and the parameters
            // its loader requires.
            model["inputs"].push_back({{"name", "mel_length"}, {"shape", {1}}, {"type", "int32"}});
            model["parameters"] = {{"bands", 1},
                                   {"subsampling", 1},
                                   {"hiddenSize", 1},
                                   {"maxDuration", 1},
                                   {"phases", 1},
                                   {"rowPadding", 0},
                                   {"layout", "channelsFirst"},
                                   {"startThreshold", 0.5}};
            // The projection matrix is stored with no cells, which is enough to load with one band
            // and one hidden unit.
            folder =
                write("Encoder.mlmodelc", model,
                      {{"presence.gain", {1}}, {"presence.bias", {0}}, {"projection.values", {}}},
                      SIZE_MAX, {{"projection.rows", {}}, {"projection.cols", {}}});
        } else {
            model["parameters"] = {{"inputSize", 1}, {"vocabSize", 1}};
            folder = write("Head.mlmodelc", model, {{"weights.values", {}}, {"bias", {0}}},
                           SIZE_MAX, {{"weights.rows", {}}, {"weights.cols", {}}});
        }
        // mel_length is passed to both kinds; the test expects the shape refusal either way.
        auto length = MLMultiArray::make({1}, MLMultiArrayDataType::int32);
        length->setValue(0, 1);
        try {
            MLModel::load(folder, {})
                ->prediction(MLDictionaryFeatureProvider(
                    {{c.input,
                      MLFeatureValue(MLMultiArray::make(c.shape, MLMultiArrayDataType::float32))},
                     {"mel_length", MLFeatureValue(length)}}));
            ADD_FAILURE() << c.kind << " read " << c.input << " of rank " << c.shape.size();
        } catch (const coreml::Error& e) {
            EXPECT_NE(
                std::string(e.what()).find("Input '" + c.input + "' must have shape [1, -1, -1]"),
                std::string::npos)
                << e.what();
        }
    }
}

// Trace for h = 1: token scores are bias {1, 1, 1} plus cells (1, 0) = 1 and (2, 0) = 2 times h,
// giving [1, 2, 3]. The argmax is 2 with softmax probability e^3 / (e + e^2 + e^3). Duration
// scores are [0.5, 1], so duration 1.
TEST_F(ModelFolders, TheJointDecidesWithSoftmaxProbabilities) {
    // One hidden unit h = relu(enc[0]); token scores [1, 1 + h, 1 + 2h]; duration scores
    // [0.5, h]. Token id 0 scores its bias alone, with no cell of the token matrix or with a
    // cell of weight 0: both joints decide alike.
    json manifest = ModelFolders::manifest("joint_decision");
    manifest["inputs"] =
        json::array({{{"name", "encoder_step"}, {"shape", {1, 1, 1}}, {"type", "float32"}},
                     {{"name", "decoder_step"}, {"shape", {1, 1, 1}}, {"type", "float32"}}});
    manifest["parameters"] = {{"encoderSize", 1},
                              {"decoderSize", 1},
                              {"hiddenSize", 1},
                              {"vocabSize", 3},
                              {"durationCount", 2}};
    struct TokenMatrix {
        const char* name;
        std::vector<std::int32_t> rows;
        std::vector<float> values;
    };
    const TokenMatrix matrices[] = {
        {"id 0 without a cell", {1, 2}, {1, 2}},
        {"every id with a cell", {0, 1, 2}, {0, 1, 2}},
    };
    struct Case {
        float h;
        std::int32_t token;
        double probability;
        std::int32_t duration;
    };
    // For h = 0, all scores tie at [1, 1, 1], giving id 0 with probability 1/3, and durations
    // [0.5, 0] pick 0. For h = -4, the relu clamps the hidden unit to 0 and gives the same result.
    const Case cases[] = {
        {1.0f, 2, std::exp(3.0) / (std::exp(1.0) + std::exp(2.0) + std::exp(3.0)), 1},
        {0.0f, 0, 1.0 / 3, 0},   // ties: the lowest id
        {-4.0f, 0, 1.0 / 3, 0},  // relu
    };
    auto step = [](float value) {
        auto array = MLMultiArray::make({1, 1, 1}, MLMultiArrayDataType::float32);
        array->setValue(0, value);
        return array;
    };
    for (const TokenMatrix& matrix : matrices) {
        // Each token matrix gets its own folder named after it. The decoder matrix is empty, so
        // decoder_step contributes nothing to the hidden unit.
        auto joint =
            MLModel::load(write(std::string(matrix.name) + ".mlmodelc", manifest,
                                {{"encoder.values", {1}},
                                 {"decoder.values", {}},
                                 {"hidden.bias", {0}},
                                 {"token.values", matrix.values},
                                 {"token.bias", {1, 1, 1}},
                                 {"duration.values", {1}},
                                 {"duration.bias", {0.5, 0}}},
                                SIZE_MAX,
                                {{"encoder.rows", {0}},
                                 {"encoder.cols", {0}},
                                 {"decoder.rows", {}},
                                 {"decoder.cols", {}},
                                 {"token.rows", matrix.rows},
                                 {"token.cols", std::vector<std::int32_t>(matrix.rows.size(), 0)},
                                 {"duration.rows", {1}},
                                 {"duration.cols", {0}}}),
                          {});
        for (const Case& c : cases) {
            auto out = joint->prediction(
                MLDictionaryFeatureProvider({{"encoder_step", MLFeatureValue(step(c.h))},
                                             {"decoder_step", MLFeatureValue(step(0))}}));
            EXPECT_EQ(out->featureValue("token_id")->multiArrayValue()->value(0), c.token)
                << matrix.name << " h " << c.h;
            EXPECT_NEAR(out->featureValue("token_prob")->multiArrayValue()->value(0), c.probability,
                        1e-6)
                << matrix.name << " h " << c.h;
            EXPECT_EQ(out->featureValue("duration")->multiArrayValue()->value(0), c.duration)
                << matrix.name << " h " << c.h;
        }
    }
}

TEST_F(ScriptedKinds, LoadsThroughTheRealLoaderAndPredicts) {
    // Clearing the record first makes this test's load the only entry, whatever earlier tests
    // loaded.
    coreml::control::clearLoads();
    fs::path folder = write("Scale.mlmodelc", manifest("scale"), {{"scale", {3}}});
    MLModelConfiguration configuration{coreml::MLComputeUnits::cpuOnly, true};
    // The configuration passes through unchanged; it shows up both on the model and in the load
    // record.
    auto model = MLModel::load(folder, configuration);
    EXPECT_EQ(model->modelDescription().inputDescriptionsByName.count("x"), 1u);
    EXPECT_EQ(model->configuration().computeUnits, coreml::MLComputeUnits::cpuOnly);

    MLDictionaryFeatureProvider input({{"x", MLFeatureValue(row({1, 2}))}});
    auto output = model->prediction(input);
    auto y = output->featureValue("y")->multiArrayValue();
    EXPECT_EQ(y->value(0), 3);
    EXPECT_EQ(y->value(1), 6);

    auto loads = coreml::control::loads();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].url, folder);
    EXPECT_TRUE(loads[0].succeeded);
    EXPECT_TRUE(loads[0].configuration.allowLowPrecisionAccumulationOnGPU);

    // Once the kind is gone, the same folder fails to load, so the loader looks up kinds at load
    // time.
    coreml::control::unregisterKind("scale");
    EXPECT_THROW(MLModel::load(folder, {}), coreml::Error);
}

// A process that opens models for days keeps a bounded record of its loads.
TEST_F(ScriptedKinds, OnlyTheLatestLoadsAreRecorded) {
    fs::path folder = write("Scale.mlmodelc", manifest("scale"), {{"scale", {3}}});
    // Each model is released at once as its returned pointer is discarded.
    for (int i = 0; i < 1000; ++i) MLModel::load(folder, {});
    EXPECT_THROW(MLModel::load(folder / "missing", {}), coreml::Error);
    const auto loads = coreml::control::loads();
    // The record keeps only the latest 256 loads. Of 1001 loads, entries 0 to 254 are successes
    // and entry 255 is the failure.
    ASSERT_EQ(loads.size(), 256u);
    EXPECT_TRUE(loads[254].succeeded);
    EXPECT_EQ(loads.back().url, folder / "missing");
    EXPECT_FALSE(loads.back().succeeded);
}

// The output backing is the input array itself. The inputs are read in full first, so y = 2 × [1,
// 2, 3] = [2, 4, 6] overwrites x, and the same pointer comes back.
TEST_F(ScriptedKinds, OutputBackingsComeBackAsTheSameObject) {
    auto model = MLModel::load(write("Scale.mlmodelc", manifest("scale"), {{"scale", {2}}}), {});
    auto x = row({1, 2, 3});
    coreml::MLPredictionOptions options;
    options.outputBackings["y"] = x;  // written over its own input
    auto output =
        model->prediction(MLDictionaryFeatureProvider({{"x", MLFeatureValue(x)}}), options);
    EXPECT_EQ(output->featureValue("y")->multiArrayValue(), x);
    EXPECT_EQ(x->value(2), 6);

    // A one-element backing cannot hold the three-element output, so the prediction throws.
    options.outputBackings["y"] = row({0});
    EXPECT_THROW(
        model->prediction(MLDictionaryFeatureProvider({{"x", MLFeatureValue(x)}}), options),
        coreml::Error);
}

// Checks inputs against the description: a missing input and a non-array value both produce the
// same "Required input feature" message. A rank-1 array against the declared [1, -1] names both
// shapes.
TEST_F(ScriptedKinds, InputsAreCheckedAgainstTheDescription) {
    auto model = MLModel::load(write("Scale.mlmodelc", manifest("scale"), {{"scale", {2}}}), {});
    auto flat = MLMultiArray::make({3}, MLMultiArrayDataType::float32);
    struct Case {
        std::string name;
        std::map<std::string, MLFeatureValue> inputs;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"missing", {}, "Required input feature not passed to the model: x"},
        {"not an array", {{"x", MLFeatureValue(std::int64_t(3))}}, "Required input feature"},
        {"wrong rank",
         {{"x", MLFeatureValue(flat)}},
         "Input 'x' has shape [3], the model expects [1, -1]"},
    };
    for (const Case& c : cases) {
        try {
            model->prediction(MLDictionaryFeatureProvider(c.inputs));
            ADD_FAILURE() << c.name;
        } catch (const coreml::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST_F(ScriptedKinds, LiveModelsAreCounted) {
    // The test counts relative to the value before, since live models held elsewhere in the
    // process also count.
    std::size_t before = coreml::control::liveModels();
    {
        auto model =
            MLModel::load(write("Scale.mlmodelc", manifest("scale"), {{"scale", {2}}}), {});
        EXPECT_EQ(coreml::control::liveModels(), before + 1);
    }
    EXPECT_EQ(coreml::control::liveModels(), before);
}

}  // namespace
