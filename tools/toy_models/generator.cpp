#include "tools/toy_models/generator.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "tools/toy_models/tone_language.h"

namespace tessel::toymodels {
namespace {

using nlohmann::json;

constexpr int hopLength = 160;
constexpr int windowLength = 320;
constexpr int subsampling = 8;
constexpr int encoderSize = 1024;
constexpr int decoderSize = 640;
constexpr int layers = 2;
constexpr int maxDuration = 4;  // duration bins 0 ..< 5
// Starts are numbered modulo 3 in the encoder, and the decoder counts the tokens fed to it
// modulo 3; the joint emits a start only when the two agree, so the last two starts, once
// decoded, read as blanks when they are visited again.
constexpr int phases = 3;
constexpr int slots = phases * toneCount + maxDuration + 1;
// The counter's units: two in layer 0 and their copies in layer 1 (the decoder output).
constexpr int counterUnit0[2] = {5, 6};
constexpr int counterUnit1[2] = {7, 8};
const float counterLevel = std::tanh(1.0f);  // |h| of a settled counter unit

// Where encoder slot s lands in the 1024-wide frame: spread out so that a reader with a wrong
// stride or layout gets the wrong values.
int slotPosition(int s) {
    return (s * 97 + 13) % encoderSize;
}

struct Sparse {
    std::vector<std::int32_t> rows, cols;
    std::vector<float> values;
    void add(int row, int col, float value) {
        rows.push_back(row);
        cols.push_back(col);
        values.push_back(value);
    }
};

class ModelWriter {
public:
    void floats(const std::string& name, const std::vector<float>& values) {
        tensor(name, "float32", values.data(), values.size());
    }
    void ints(const std::string& name, const std::vector<std::int32_t>& values) {
        tensor(name, "int32", values.data(), values.size());
    }
    void sparse(const std::string& name, const Sparse& matrix) {
        ints(name + ".rows", matrix.rows);
        ints(name + ".cols", matrix.cols);
        floats(name + ".values", matrix.values);
    }

    // Writes the folder; `keepBytes` cuts weights.bin short (a damaged model).
    void write(const std::filesystem::path& folder, const std::string& kind, json inputs,
               json outputs, json parameters, std::size_t keepBytes = SIZE_MAX) const {
        std::filesystem::create_directories(folder);
        json manifest = {{"format", "tessel.mlmodelc"},
                         {"formatVersion", 1},
                         {"kind", kind},
                         {"inputs", std::move(inputs)},
                         {"outputs", std::move(outputs)},
                         {"parameters", std::move(parameters)},
                         {"weights", tensors_}};
        save(folder / "manifest.json", manifest.dump(2) + "\n");
        save(folder / "weights.bin", bytes_.substr(0, std::min(keepBytes, bytes_.size())));
    }

    static void save(const std::filesystem::path& path, const std::string& contents) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
        if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
    }

private:
    template <typename T>
    void tensor(const std::string& name, const char* type, const T* values, std::size_t count) {
        tensors_.push_back(
            {{"name", name}, {"type", type}, {"offset", bytes_.size()}, {"count", count}});
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t word;
            std::memcpy(&word, &values[i], 4);
            for (int b = 0; b < 4; ++b)
                bytes_.push_back(char((word >> (8 * b)) & 0xff));  // little-endian
        }
    }

    json tensors_ = json::array();
    std::string bytes_;
};

json feature(const std::string& name, std::vector<std::int64_t> shape,
             const char* type = "float32") {
    return {{"name", name}, {"shape", shape}, {"type", type}};
}

void writePreprocessor(const std::filesystem::path& folder) {
    // Rows 2f and 2f+1: cosine and sine of band f's frequency under a periodic Hann window; a
    // tone at a band's frequency puts nothing into the other bands' rows.
    std::vector<float> basis;
    for (const Tone& tone : tones())
        for (int part = 0; part < 2; ++part)
            for (int n = 0; n < windowLength; ++n) {
                double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / windowLength);
                double phase = 2 * std::numbers::pi * tone.frequency * n / sampleRate;
                basis.push_back(float(hann * (part == 0 ? std::cos(phase) : std::sin(phase))));
            }
    ModelWriter writer;
    writer.floats("basis", basis);
    writer.write(folder, "preprocessor",
                 {feature("audio_signal", {1, -1}), feature("audio_length", {1}, "int32")},
                 {feature("mel", {1, toneCount, -1}), feature("mel_length", {1}, "int32")},
                 {{"hopLength", hopLength},
                  {"windowLength", windowLength},
                  {"bands", toneCount},
                  {"logFloor", 1e-5}});
}

void writeEncoder(const std::filesystem::path& folder, const Options& options) {
    ModelWriter writer;
    // A band is present in a feature frame when its log energy is above 0 (a tone of amplitude
    // 0.25 reaches about 6, silence -11.5).
    writer.floats("presence.gain", std::vector<float>(toneCount, 3.0f));
    writer.floats("presence.bias", std::vector<float>(toneCount, 0.0f));
    Sparse projection;
    for (int s = 0; s < slots; ++s) projection.add(slotPosition(s), s, 1.0f);
    writer.sparse("projection", projection);
    std::vector<std::int64_t> shape = options.timeMajorEncoder
                                          ? std::vector<std::int64_t>{1, -1, encoderSize}
                                          : std::vector<std::int64_t>{1, encoderSize, -1};
    writer.write(folder, "encoder",
                 {feature("mel", {1, toneCount, -1}), feature("mel_length", {1}, "int32")},
                 {feature("encoder", shape), feature("encoder_length", {1}, "int32")},
                 {{"bands", toneCount},
                  {"subsampling", subsampling},
                  {"hiddenSize", encoderSize},
                  {"maxDuration", maxDuration},
                  {"phases", phases},
                  {"rowPadding", options.encoderRowPadding},
                  {"layout", options.timeMajorEncoder ? "channelsLast" : "channelsFirst"},
                  {"gate", options.fullLengthGate},
                  {"startThreshold", 0.5}});
}

void writeDecoder(const std::filesystem::path& folder) {
    // The decoder counts the tokens fed to it since the blank that primed it, modulo 3: count 1
    // is unit A1 hot, count 2 unit A2 hot, count 0 both cold (hot: cell +1, cold: cell -1).
    // Every step writes both cells afresh (input gate open, forget gate shut): a blank resets
    // the count to 0, a token moves 0 -> 1 -> 2 -> 0. Layer 1 copies the two units into the
    // output, as -tanh(1) (cold) or +tanh(1) (hot).
    const int h = decoderSize;
    const int embeddingSize = 2;  // [is a token, is the blank]
    std::vector<float> embedding(std::size_t((blankId + 1) * embeddingSize), 0.0f);
    for (int id = 0; id < blankId; ++id) embedding[std::size_t(id * embeddingSize)] = 1.0f;
    embedding[std::size_t(blankId * embeddingSize + 1)] = 1.0f;
    ModelWriter writer;
    writer.floats("embedding", embedding);
    const int inputGate = 0, forgetGate = h, cellGate = 2 * h, outputGate = 3 * h;
    const int a1 = counterUnit0[0], a2 = counterUnit0[1];
    const auto previous = [&](int unit) { return embeddingSize + unit; };  // column of h_prev

    Sparse layer0;
    std::vector<float> bias0(std::size_t(4 * h), 0.0f);
    for (int unit : counterUnit0) {
        bias0[std::size_t(inputGate + unit)] = 20.0f;
        bias0[std::size_t(forgetGate + unit)] = -20.0f;
        bias0[std::size_t(outputGate + unit)] = 20.0f;
        layer0.add(cellGate + unit, 1, -40.0f);  // the blank: cold
    }
    // A1 becomes hot on a token when the count was 0 (A1 and A2 cold).
    layer0.add(cellGate + a1, previous(a1), -20.0f);
    layer0.add(cellGate + a1, previous(a2), -20.0f);
    layer0.add(cellGate + a1, 0, -15.2f);
    // A2 becomes hot on a token when the count was 1 (A1 hot).
    layer0.add(cellGate + a2, previous(a1), 20.0f);
    writer.sparse("lstm0", layer0);
    writer.floats("lstm0.bias", bias0);

    Sparse layer1;
    std::vector<float> bias1(std::size_t(4 * h), 0.0f);
    for (int i = 0; i < 2; ++i) {
        const int unit = counterUnit1[i];
        bias1[std::size_t(inputGate + unit)] = 20.0f;
        bias1[std::size_t(forgetGate + unit)] = -20.0f;
        bias1[std::size_t(outputGate + unit)] = 20.0f;
        layer1.add(cellGate + unit, counterUnit0[i], 20.0f);
    }
    writer.sparse("lstm1", layer1);
    writer.floats("lstm1.bias", bias1);

    writer.write(folder, "lstm_decoder",
                 {feature("targets", {1, 1}, "int32"), feature("target_length", {1}, "int32"),
                  feature("h_in", {layers, 1, h}), feature("c_in", {layers, 1, h})},
                 {feature("decoder", {1, h, 1}), feature("h_out", {layers, 1, h}),
                  feature("c_out", {layers, 1, h})},
                 {{"vocabSize", blankId + 1},
                  {"embeddingSize", embeddingSize},
                  {"hiddenSize", h},
                  {"layers", layers}});
}

void writeJoint(const std::filesystem::path& folder) {
    // Hidden units: r x toneCount + f fires for a start of band f numbered r (mod 3) while the
    // decoder's count is r; phases x toneCount + k carries duration k. A start whose number
    // does not match the count was already emitted (or lies ahead): it decodes as a blank.
    const int hidden = slots;
    Sparse encoder, decoder, token, duration;
    std::vector<float> hiddenBias(std::size_t(hidden), 0.0f);
    const float unit = 1.0f / counterLevel;
    for (int f = 0; f < toneCount; ++f) {
        const int count0 = f, count1 = toneCount + f, count2 = 2 * toneCount + f;
        for (int r = 0; r < phases; ++r) {
            encoder.add(r * toneCount + f, slotPosition(r * toneCount + f), 2.0f);
            token.add(tones()[std::size_t(f)].tokenId, r * toneCount + f, 40.0f);
        }
        // Count 0: both counter outputs cold (-1 each after scaling).
        decoder.add(count0, counterUnit1[0], -unit);
        decoder.add(count0, counterUnit1[1], -unit);
        hiddenBias[std::size_t(count0)] = -3.0f;
        decoder.add(count1, counterUnit1[0], unit);
        hiddenBias[std::size_t(count1)] = -2.0f;
        decoder.add(count2, counterUnit1[1], unit);
        hiddenBias[std::size_t(count2)] = -2.0f;
    }
    for (int k = 0; k <= maxDuration; ++k) {
        const int slot = phases * toneCount + k;
        encoder.add(slot, slotPosition(slot), 1.0f);
        duration.add(k, slot, 10.0f);
    }
    std::vector<float> tokenBias(std::size_t(blankId + 1), -8.0f);
    tokenBias[blankId] = 4.0f;
    for (const Tone& tone : tones()) tokenBias[std::size_t(tone.tokenId)] = 0.0f;

    ModelWriter writer;
    writer.sparse("encoder", encoder);
    writer.sparse("decoder", decoder);
    writer.floats("hidden.bias", hiddenBias);
    writer.sparse("token", token);
    writer.floats("token.bias", tokenBias);
    writer.sparse("duration", duration);
    writer.floats("duration.bias", std::vector<float>(maxDuration + 1, 0.0f));
    writer.write(folder, "joint_decision",
                 {feature("encoder_step", {1, encoderSize, 1}),
                  feature("decoder_step", {1, decoderSize, 1})},
                 {feature("token_id", {1, 1, 1}, "int32"), feature("token_prob", {1, 1, 1}),
                  feature("duration", {1, 1, 1}, "int32")},
                 {{"encoderSize", encoderSize},
                  {"decoderSize", decoderSize},
                  {"hiddenSize", hidden},
                  {"vocabSize", blankId + 1},
                  {"durationCount", maxDuration + 1}});
}

void writeCtcHead(const std::filesystem::path& folder, bool damaged) {
    Sparse weights;
    for (int f = 0; f < toneCount; ++f)
        for (int r = 0; r < phases; ++r)
            weights.add(tones()[std::size_t(f)].tokenId, slotPosition(r * toneCount + f), 1.0f);
    std::vector<float> bias(std::size_t(blankId + 1), 0.0f);
    bias[blankId] = 0.5f;
    ModelWriter writer;
    writer.sparse("weights", weights);
    writer.floats("bias", bias);
    writer.write(folder, "ctc_head", {feature("encoder", {1, encoderSize, -1})},
                 {feature("ctc_logits", {1, -1, blankId + 1})},
                 {{"inputSize", encoderSize}, {"vocabSize", blankId + 1}},
                 damaged ? std::size_t(100) : SIZE_MAX);
}

void writeVocabulary(const std::filesystem::path& file, bool asObject) {
    std::vector<std::string> pieces = vocabularyPieces();
    json vocabulary = json::array();
    if (asObject) {
        vocabulary = json::object();
        for (std::size_t id = 0; id < pieces.size(); ++id)
            vocabulary[std::to_string(id)] = pieces[id];
    } else {
        for (const std::string& piece : pieces) vocabulary.push_back(piece);
    }
    ModelWriter::save(file, vocabulary.dump() + "\n");
}

}  // namespace

void writeModelSet(const std::filesystem::path& folder, const Options& options) {
    std::filesystem::create_directories(folder);
    writePreprocessor(folder / "Preprocessor.mlmodelc");
    writeEncoder(folder / "Encoder_v2.mlmodelc", options);
    writeDecoder(folder / "Decoder.mlmodelc");
    writeJoint(folder / "JointDecisionv3.mlmodelc");
    if (options.ctcHead || options.damagedCtcHead)
        writeCtcHead(folder / "CtcHead.mlmodelc", options.damagedCtcHead);
    writeVocabulary(folder / "parakeet_vocab.json", options.vocabularyAsObject);
}

}  // namespace tessel::toymodels
