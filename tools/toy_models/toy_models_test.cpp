// The toy models decode what the tone language says. A small greedy token-and-duration loop
// stands in for the engine's decoder here, so that these tests prove the model family itself.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "platform/coreml/architecture.h"
#include "platform/coreml/model.h"
#include "tools/toy_models/generator.h"
#include "tools/toy_models/tone_language.h"

namespace {

namespace fs = std::filesystem;
using namespace tessel::toymodels;
using coreml::MLDictionaryFeatureProvider;
using coreml::MLFeatureValue;
using coreml::MLModel;
using coreml::MLMultiArray;
using coreml::MLMultiArrayDataType;

// Equality ignores probability, so expected() can give any value there. operator<< still prints
// it, for diagnostics.
struct Decoded {
    std::int32_t token;
    std::int64_t frame;
    float probability;
    bool operator==(const Decoded& other) const {
        return token == other.token && frame == other.frame;
    }
};

std::ostream& operator<<(std::ostream& out, const Decoded& d) {
    return out << "(" << d.token << " @" << d.frame << " p" << d.probability << ")";
}

// A one-element int32 array, shaped [1] by default. The decoder's targets input passes {1, 1}.
std::shared_ptr<MLMultiArray> scalar(std::int32_t value, std::vector<std::int64_t> shape = {1}) {
    return coreml::makeIntArray(std::move(shape), std::span(&value, 1));
}

// Loads the four models of one set. A load that throws ends the test that built the set.
struct ModelSet {
    std::shared_ptr<MLModel> preprocessor, encoder, decoder, joint;
    explicit ModelSet(const fs::path& folder) {
        preprocessor = MLModel::load(folder / "Preprocessor.mlmodelc", {});
        encoder = MLModel::load(folder / "Encoder_v2.mlmodelc", {});
        decoder = MLModel::load(folder / "Decoder.mlmodelc", {});
        joint = MLModel::load(folder / "JointDecisionv3.mlmodelc", {});
    }

    // The encoder output of `audio` padded to `windowSamples`, with the preprocessor told
    // that `length` samples are real and the encoder optionally told the full feature length.
    std::pair<std::shared_ptr<MLMultiArray>, std::int64_t> encode(
        std::vector<float> audio, std::int64_t windowSamples, std::int64_t length,
        bool fullMelLength = false) const {
        // Pads (or cuts) the audio to the fixed window with zeros. Only `length` tells the
        // preprocessor how many samples are real.
        audio.resize(std::size_t(windowSamples), 0.0f);
        auto features = preprocessor->prediction(MLDictionaryFeatureProvider(
            {{"audio_signal", MLFeatureValue(coreml::makeFloatArray({1, windowSamples}, audio))},
             {"audio_length", MLFeatureValue(scalar(std::int32_t(length)))}}));
        auto mel = features->featureValue("mel")->multiArrayValue();
        auto melLength = features->featureValue("mel_length")->multiArrayValue();
        // Replaces the preprocessor's own length with the extent of mel's axis 2, the value the
        // gated encoder needs before it finds any token start.
        if (fullMelLength) melLength = scalar(std::int32_t(mel->shape()[2]));
        auto encoded = encoder->prediction(MLDictionaryFeatureProvider(
            {{"mel", MLFeatureValue(mel)}, {"mel_length", MLFeatureValue(melLength)}}));
        // encoder_length bounds how many frames decode visits. Frames past it are never read.
        return {encoded->featureValue("encoder")->multiArrayValue(),
                std::int64_t(encoded->featureValue("encoder_length")->multiArrayValue()->value(0))};
    }

    // The recurrent state h and c, each [2, 1, 640], plus the latest decoder output, which jointAt
    // feeds to the joint.
    struct Decoder {
        std::shared_ptr<MLMultiArray> h =
            MLMultiArray::make({2, 1, 640}, MLMultiArrayDataType::float32);
        std::shared_ptr<MLMultiArray> c =
            MLMultiArray::make({2, 1, 640}, MLMultiArrayDataType::float32);
        std::shared_ptr<MLMultiArray> output;
    };

    // One decoder step written back into the state's own arrays.
    void step(Decoder& state, std::int32_t token) const {
        coreml::MLPredictionOptions options;
        // outputBackings make the decoder write h_out and c_out into the very arrays passed as
        // h_in and c_in. The state therefore advances in place, and every copy of a Decoder shares
        // those arrays.
        options.outputBackings = {{"h_out", state.h}, {"c_out", state.c}};
        auto out = decoder->prediction(
            MLDictionaryFeatureProvider({{"targets", MLFeatureValue(scalar(token, {1, 1}))},
                                         {"target_length", MLFeatureValue(scalar(1))},
                                         {"h_in", MLFeatureValue(state.h)},
                                         {"c_in", MLFeatureValue(state.c)}}),
            options);
        // Only the newest decoder output is kept; jointAt reads it for every frame until the next
        // step.
        state.output = out->featureValue("decoder")->multiArrayValue();
    }

    // Frame k of the encoder output, read through the array's own shape and strides.
    static std::vector<float> frame(const MLMultiArray& encoderOutput, std::int64_t k) {
        // Tells the layout by axis 1: 1024 means hidden-major [1, 1024, T], otherwise time-major
        // [1, T, 1024]. The index is the logical row-major position in either layout.
        bool hiddenFirst = encoderOutput.shape()[1] == 1024;
        std::int64_t frames = encoderOutput.shape()[hiddenFirst ? 2 : 1];
        std::vector<float> values(1024);
        for (std::int64_t h = 0; h < 1024; ++h)
            values[std::size_t(h)] =
                float(encoderOutput.value(hiddenFirst ? h * frames + k : k * 1024 + h));
        return values;
    }

    // Runs the joint on frame k against the state's current decoder output. It returns the chosen
    // token id, its probability and a duration in frames.
    std::tuple<std::int32_t, float, std::int32_t> jointAt(const MLMultiArray& encoderOutput,
                                                          std::int64_t k,
                                                          const Decoder& state) const {
        auto out = joint->prediction(MLDictionaryFeatureProvider(
            {{"encoder_step",
              MLFeatureValue(coreml::makeFloatArray({1, 1024, 1}, frame(encoderOutput, k)))},
             {"decoder_step", MLFeatureValue(state.output)}}));
        return {std::int32_t(out->featureValue("token_id")->multiArrayValue()->value(0)),
                float(out->featureValue("token_prob")->multiArrayValue()->value(0)),
                std::int32_t(out->featureValue("duration")->multiArrayValue()->value(0))};
    }

    // Greedy token-and-duration decoding of frames 0 ..< frames.
    std::vector<Decoded> decode(const MLMultiArray& encoderOutput, std::int64_t frames,
                                Decoder* finalState = nullptr) const {
        // The decoder is primed with blankId as the start token before the first frame is scored.
        Decoder state;
        step(state, blankId);
        std::vector<Decoded> tokens;
        for (std::int64_t t = 0; t < frames;) {
            auto [token, probability, duration] = jointAt(encoderOutput, t, state);
            // A blank advances at least one frame, even when its duration is 0, so blank runs
            // always make progress.
            if (token == blankId) {
                t += std::max(1, duration);
                continue;
            }
            // A token is recorded at the frame where it was found, and only a non-blank token
            // advances the decoder state.
            tokens.push_back({token, t, probability});
            step(state, token);
            t += duration;
            // A duration of 0 after a token would keep t on the same frame. The failure is
            // recorded, and decoding goes on from that frame with the updated state.
            if (duration == 0) ADD_FAILURE() << "a token with duration 0 at frame " << t;
        }
        // Returning the final state lets a test query the joint again at frames already passed.
        if (finalState) *finalState = state;
        return tokens;
    }
};

// Each note should decode to its token at its onset frame. The probability given here is never
// compared.
std::vector<Decoded> expected(const std::vector<Note>& notes) {
    std::vector<Decoded> tokens;
    for (const Note& note : notes) tokens.push_back({note.tokenId, note.onset, 1.0f});
    return tokens;
}

class ToyModels : public ::testing::Test {
protected:
    // One randomly named temporary root per suite run. The default set is written once into
    // "plain" and shared, and variant tests write their own sets beside it.
    static void SetUpTestSuite() {
        std::random_device random;
        root_ =
            new fs::path(fs::temp_directory_path() / ("toy_models_" + std::to_string(random())));
        writeModelSet(*root_ / "plain");
    }
    // Removes every set the tests wrote, variants included.
    static void TearDownTestSuite() {
        fs::remove_all(*root_);
        delete root_;
    }
    static fs::path* root_;
};
fs::path* ToyModels::root_ = nullptr;

// The ids of bands 0, 1 and 15 and of the two punctuation tones, as makeTones assigns them.
const std::int32_t ka = 200, lo = 411, na = 200 + 211 * 15, fullStop = 7883, question = 7956;

TEST_F(ToyModels, DecodeScriptsToTheirTokensAtTheirOnsets) {
    ModelSet models(*root_ / "plain");
    const std::vector<std::vector<Note>> scripts = {
        {{ka, 0, 3}},                                         // a start at the first frame
        {{ka, 5, 2}, {lo, 7, 1}, {na, 8, 4}},                 // back to back
        {{ka, 3, 1}, {ka, 5, 1}, {ka, 7, 3}},                 // one token again after a gap
        {{lo, 10, 2}, {fullStop, 30, 2}, {question, 60, 5}},  // gaps longer than any duration
        {{na, 180, 3}},                                       // near the end of a window
    };
    for (const auto& script : scripts) {
        // A 240000-sample window, all of it real. By the length formula checked below, (240000 /
        // 160 + 1) / 8 = 187.625 rounds up to 188 frames.
        auto [encoded, length] = models.encode(render(script), 240000, 240000);
        ASSERT_EQ(length, 188);
        auto tokens = models.decode(*encoded, length);
        EXPECT_EQ(tokens, expected(script));
        // Besides token and frame, every token must be chosen with probability above 0.99.
        for (const Decoded& token : tokens) EXPECT_GT(token.probability, 0.99f) << token;
    }
}

TEST_F(ToyModels, EverySampleOfEveryToneDecodes) {
    ModelSet models(*root_ / "plain");
    std::vector<Note> script;
    // Onsets 2, 7, …, 157 with holds cycling 1, 2, 3. The longest note ends at 5 × band + 5,
    // before the next onset, so all 32 bands sound without overlap.
    for (int band = 0; band < toneCount; ++band)
        script.push_back({tones()[std::size_t(band)].tokenId, 2 + 5 * band, 1 + band % 3});
    auto [encoded, length] = models.encode(render(script), 240000, 240000);
    EXPECT_EQ(models.decode(*encoded, length), expected(script));
}

TEST_F(ToyModels, SilenceDecodesToNothing) {
    ModelSet models(*root_ / "plain");
    // Empty audio padded with zeros: the whole window is silence.
    auto [encoded, length] = models.encode({}, 240000, 240000);
    EXPECT_TRUE(models.decode(*encoded, length).empty());
}

TEST_F(ToyModels, ARevisitedStartDecodesAsBlank) {
    // One start yields one token: once decoded, the last two starts read as blanks when the
    // decoder visits them again (as the end-of-audio flush does).
    ModelSet models(*root_ / "plain");
    // ka at 12 follows lo, which ends at 11, and lo at 13 follows ka. Different tokens may abut,
    // so render accepts this script.
    std::vector<Note> script = {{ka, 4, 2}, {lo, 9, 2}, {ka, 12, 1}, {lo, 13, 1}};
    auto [encoded, length] = models.encode(render(script), 240000, 240000);
    ModelSet::Decoder state;
    ASSERT_EQ(models.decode(*encoded, length, &state), expected(script));
    // Once both starts have been decoded, the state left after lo must score frames 12 and 13 as
    // blank.
    for (std::int64_t frame : {12, 13})
        EXPECT_EQ(std::get<0>(models.jointAt(*encoded, frame, state)), blankId);
}

TEST_F(ToyModels, SamplesPastTheActualLengthAreIgnored) {
    ModelSet models(*root_ / "plain");
    // ka sounds in frames 2–3 and lo in frames 20–21.
    std::vector<float> audio = render({{ka, 2, 2}, {lo, 20, 2}});
    // Only the first 10 frames are real: the second tone is past the actual length.
    auto [encoded, length] = models.encode(audio, 240000, 10 * 1280);
    // 12800 / 160 = 80, plus 1 gives 81, and 81 / 8 = 10.125 rounds up to 11.
    EXPECT_EQ(length, 11);  // ceil((12800 / 160 + 1) / 8)
    EXPECT_EQ(models.decode(*encoded, length), expected({{ka, 2, 2}}));
}

TEST_F(ToyModels, LayoutsAndPaddedStridesDecodeAlike) {
    const std::vector<Note> script = {{ka, 1, 2}, {lo, 40, 1}, {na, 41, 2}};
    std::vector<float> audio = render(script);
    // The expected shape, and the expected stride of axis 1. Padding lengthens the innermost row:
    // hidden-major 188 + 4 = 192, time-major 1024 + 16 = 1040.
    struct Case {
        const char* name;
        Options options;
        std::vector<std::int64_t> shape;
        std::int64_t innerStride;
    };
    const Case cases[] = {
        {"hidden-major padded", {.encoderRowPadding = 4}, {1, 1024, 188}, 192},
        {"time-major", {.timeMajorEncoder = true}, {1, 188, 1024}, 1024},
        {"time-major padded",
         {.timeMajorEncoder = true, .encoderRowPadding = 16},
         {1, 188, 1024},
         1040},
    };
    for (const Case& c : cases) {
        // Each variant gets its own folder, named after its case.
        writeModelSet(*root_ / c.name, c.options);
        ModelSet models(*root_ / c.name);
        auto [encoded, length] = models.encode(audio, 240000, 240000);
        EXPECT_EQ(encoded->shape(), c.shape) << c.name;
        EXPECT_EQ(encoded->strides()[1], c.innerStride) << c.name;
        EXPECT_EQ(models.decode(*encoded, length), expected(script)) << c.name;
    }
}

TEST_F(ToyModels, JointInputsWithPaddedStridesReadAlike) {
    ModelSet models(*root_ / "plain");
    const std::vector<Note> script = {{ka, 2, 2}, {lo, 6, 1}};
    auto [encoded, length] = models.encode(render(script), 240000, 240000);
    ModelSet::Decoder state;
    // Primed as decode primes it, so state.output is the decoder input that jointAt uses before
    // any token.
    models.step(state, blankId);
    // [1, H, 1] with rows padded to 16 elements, as the engine allocates its joint inputs.
    auto padded = [](const std::vector<float>& values) {
        const std::int64_t h = std::int64_t(values.size());
        float* storage = static_cast<float*>(std::calloc(std::size_t(h * 16), sizeof(float)));
        for (std::int64_t i = 0; i < h; ++i) storage[i * 16] = values[std::size_t(i)];
        return MLMultiArray::make(storage, {1, h, 1}, MLMultiArrayDataType::float32,
                                  {h * 16, 16, 1}, [](void* p) { std::free(p); });
    };
    std::vector<float> decoderValues(640);
    for (std::int64_t i = 0; i < 640; ++i)
        decoderValues[std::size_t(i)] = float(state.output->value(i));
    // Frames inside the notes (2, 3, 6) and outside them (0), so token and blank answers are both
    // compared.
    for (std::int64_t frame : {0, 2, 3, 6}) {
        auto out = models.joint->prediction(MLDictionaryFeatureProvider(
            {{"encoder_step", MLFeatureValue(padded(ModelSet::frame(*encoded, frame)))},
             {"decoder_step", MLFeatureValue(padded(decoderValues))}}));
        // The state never steps in this loop, so padded and contiguous inputs are compared against
        // the same decoder output.
        EXPECT_EQ(std::int32_t(out->featureValue("token_id")->multiArrayValue()->value(0)),
                  std::get<0>(models.jointAt(*encoded, frame, state)))
            << "frame " << frame;
    }
}

TEST_F(ToyModels, TheGateOpensOnlyForTheFullEncoderLength) {
    writeModelSet(*root_ / "gated", {.fullLengthGate = true});
    ModelSet models(*root_ / "gated");
    const std::vector<Note> script = {{ka, 3, 2}, {lo, 30, 2}};
    // The notes end at frame 32 (40960 samples), which fits the 100000 samples asked for.
    std::vector<float> audio = render(script, 100000);
    // Only 100000 of the 240000 samples are declared real, so the preprocessor's mel_length falls
    // short of mel's extent and the gate stays shut.
    auto [actual, actualLength] = models.encode(audio, 240000, 100000);
    EXPECT_TRUE(models.decode(*actual, actualLength).empty());
    // The same features with mel_length forced to the full extent open the gate.
    auto [full, fullLength] = models.encode(audio, 240000, 100000, /*fullMelLength=*/true);
    EXPECT_EQ(models.decode(*full, fullLength), expected(script));
    // Declaring the whole window real also makes mel_length cover all of mel.
    auto [whole, wholeLength] = models.encode(audio, 240000, 240000);  // the whole buffer as audio
    EXPECT_EQ(models.decode(*whole, wholeLength), expected(script));
}

// Four threads share one ModelSet and its loaded models. Each thread builds its own inputs and its
// own decoder state.
TEST_F(ToyModels, ConcurrentDecodesOnSharedModelsAgree) {
    ModelSet models(*root_ / "plain");
    const std::vector<Note> script = {{ka, 2, 1}, {na, 6, 2}, {question, 12, 1}};
    std::vector<float> audio = render(script);
    std::vector<std::vector<Decoded>> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            // The script ends at frame 13, so render gives 14 × 1280 = 17920 samples, all declared
            // real, inside a 32000-sample window.
            auto [encoded, length] = models.encode(audio, 32000, std::int64_t(audio.size()));
            results[i] = models.decode(*encoded, length);
        });
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected(script));
}

TEST_F(ToyModels, TheOptionalHeadAndTheVocabularyFormats) {
    // Both extras in one set: a loadable head and an object-shaped vocabulary.
    writeModelSet(*root_ / "extras", {.ctcHead = true, .vocabularyAsObject = true});
    EXPECT_NO_THROW(MLModel::load(*root_ / "extras" / "CtcHead.mlmodelc", {}));
    writeModelSet(*root_ / "damaged", {.damagedCtcHead = true});
    EXPECT_THROW(MLModel::load(*root_ / "damaged" / "CtcHead.mlmodelc", {}), coreml::Error);
    // The plain set was written without ctcHead, so it has no head at all.
    EXPECT_FALSE(fs::exists(*root_ / "plain" / "CtcHead.mlmodelc"));

    auto vocabulary = [](const fs::path& folder) {
        return nlohmann::json::parse(std::ifstream(folder / "parakeet_vocab.json"));
    };
    nlohmann::json array = vocabulary(*root_ / "plain");
    ASSERT_TRUE(array.is_array());
    EXPECT_EQ(array.size(), 8192u);
    // Tone pieces sit at tone ids, "!" at 8020, and fillers everywhere else, as the object form's
    // "8191" entry shows.
    EXPECT_EQ(array[200], "\u2581ka");
    EXPECT_EQ(array[7883], ".");
    EXPECT_EQ(array[8020], "!");
    nlohmann::json object = vocabulary(*root_ / "extras");
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(object.size(), 8192u);
    EXPECT_EQ(object["200"], "\u2581ka");
    EXPECT_EQ(object["8191"], "\u2581w8191");
}

TEST(ToneLanguage, RefusesScriptsItCannotRender) {
    const std::vector<std::vector<Note>> bad = {
        {{12345, 0, 1}},           // no tone
        {{ka, 0, 0}},              // no hold
        {{ka, 5, 1}, {lo, 2, 1}},  // out of order
        {{ka, 0, 3}, {lo, 2, 1}},  // overlapping
        {{ka, 0, 2}, {ka, 2, 1}},  // a token following itself without a gap
    };
    for (const auto& script : bad) EXPECT_THROW(render(script), std::invalid_argument);
    // ka at frame 10 ends at 11 × 1280 = 14080 samples, more than the 1280 asked for.
    EXPECT_THROW(render({{ka, 10, 1}}, 1280), std::invalid_argument);
    // The note ends at frame 3, and one silent frame is added: 4 frames.
    EXPECT_EQ(render({{ka, 1, 2}}).size(), 4u * 1280);
}

TEST(ToneLanguage, ParsesScripts) {
    // The comment line, the empty line and the leading spaces are all skipped, so the indented
    // line becomes the second note.
    auto notes = parseScript("# greeting\n200 0 3\n\n  411 5 1\n");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].tokenId, 411);
    EXPECT_EQ(notes[1].onset, 5);
    EXPECT_EQ(notes[1].hold, 1);
    // A missing field and an extra field both throw.
    EXPECT_THROW(parseScript("200 0\n"), std::invalid_argument);
    EXPECT_THROW(parseScript("200 0 1 extra\n"), std::invalid_argument);
}

}  // namespace
