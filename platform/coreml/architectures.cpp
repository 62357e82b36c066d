// The built-in model kinds: one small fixed architecture per role of the speech model set,
// computed from the stored weights. tools/toy_models/README.md documents their parameters and
// tensors; the toy model generator chooses the weights.

#include <algorithm>
#include <cmath>

#include "platform/coreml/architecture.h"

namespace coreml {
namespace {

// A sparse matrix stored as three tensors: <name>.rows, <name>.cols (int32) and <name>.values.
class SparseMatrix {
public:
    SparseMatrix(const Weights& weights, const std::string& name, std::int64_t rowCount,
                 std::int64_t columnCount)
        : rows_(weights.ints(name + ".rows")),
          cols_(weights.ints(name + ".cols", std::int64_t(rows_.size()))),
          values_(weights.floats(name + ".values", std::int64_t(rows_.size()))) {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i] < 0 || rows_[i] >= rowCount || cols_[i] < 0 || cols_[i] >= columnCount)
                throw Error("weights '" + name + "' index a cell outside the matrix");
        touched_.assign(rows_.begin(), rows_.end());
        std::sort(touched_.begin(), touched_.end());
        touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
        for (std::int32_t row : rows_)
            touchedIndex_.push_back(std::int32_t(
                std::lower_bound(touched_.begin(), touched_.end(), row) - touched_.begin()));
    }

    // The rows holding at least one cell, ascending.
    const std::vector<std::int32_t>& touchedRows() const { return touched_; }

    // y += M x
    void multiplyAdd(std::span<const float> x, std::span<float> y) const {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            y[std::size_t(rows_[i])] += values_[i] * x[std::size_t(cols_[i])];
    }

    // The same over the touched rows alone: y[k] += (M x)[touchedRows()[k]].
    void multiplyAddTouched(std::span<const float> x, std::span<float> y) const {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            y[std::size_t(touchedIndex_[i])] += values_[i] * x[std::size_t(cols_[i])];
    }

private:
    std::span<const std::int32_t> rows_;
    std::span<const std::int32_t> cols_;
    std::span<const float> values_;
    std::vector<std::int32_t> touched_;
    std::vector<std::int32_t> touchedIndex_;  // per cell: its row's place in touched_
};

float sigmoid(float x) {
    return 1.0f / (1.0f + std::exp(-x));
}

std::int64_t positive(const Manifest& manifest, const std::string& name) {
    std::int64_t value = intParameter(manifest, name);
    if (value < 1 || value > (1 << 24)) throw Error("parameter '" + name + "' is out of range");
    return value;
}

// The input's array, which the computation indexes as [1, a, b]: the shape a manifest
// declares is not the architecture's to trust.
const MLMultiArray& batchOfOne(const MLFeatureProvider& inputs, const std::string& name) {
    const MLMultiArray& array = inputArray(inputs, name);
    if (array.shape().size() != 3 || array.shape()[0] != 1)
        throw Error("Input '" + name + "' must have shape [1, -1, -1]");
    return array;
}

// The encoder's "layout": hidden axis 1 ("channelsFirst") or 2 ("channelsLast").
bool channelsFirst(const Manifest& manifest) {
    std::string layout = manifest.parameters.value("layout", "");
    if (layout != "channelsFirst" && layout != "channelsLast")
        throw Error("parameter 'layout' must be channelsFirst or channelsLast");
    return layout == "channelsFirst";
}

// Audio to log band energies: frame m is the window of `windowLength` samples centred on
// sample m x hopLength; band f's energy is the squared length of the window projected on the
// two basis rows 2f and 2f+1. Samples at or past "audio_length" count as silence.
class Preprocessor : public Architecture {
public:
    Preprocessor(const Manifest& manifest, const Weights& weights)
        : hop_(positive(manifest, "hopLength")),
          window_(positive(manifest, "windowLength")),
          bands_(positive(manifest, "bands")),
          floor_(float(doubleParameter(manifest, "logFloor"))),
          basis_(weights.floats("basis", 2 * bands_ * window_)) {}

    std::map<std::string, std::shared_ptr<MLMultiArray>> predict(
        const MLFeatureProvider& inputs) const override {
        std::vector<float> scratch;
        const std::span<const float> audio = floatsOf(inputArray(inputs, "audio_signal"), scratch);
        const std::int64_t n = std::int64_t(audio.size());
        const std::int64_t length =
            std::clamp<std::int64_t>(readScalar(inputArray(inputs, "audio_length"), n), 0, n);
        const std::int64_t frames = n / hop_ + 1;
        const std::int64_t valid = length == 0 ? 0 : std::min(length / hop_ + 1, frames);

        // Written in place into the output array, which starts zeroed.
        std::shared_ptr<MLMultiArray> melArray =
            MLMultiArray::make({1, bands_, frames}, MLMultiArrayDataType::float32);
        float* const mel = static_cast<float*>(melArray->dataPointer());
        std::vector<float> windowed(static_cast<std::size_t>(window_));
        for (std::int64_t m = 0; m < valid; ++m) {
            const std::int64_t first = m * hop_ - window_ / 2;
            for (std::int64_t w = 0; w < window_; ++w) {
                std::int64_t at = first + w;
                windowed[std::size_t(w)] = at >= 0 && at < length ? audio[std::size_t(at)] : 0.0f;
            }
            for (std::int64_t f = 0; f < bands_; ++f) {
                const float* cosine = basis_.data() + 2 * f * window_;
                const float* sine = cosine + window_;
                float re = 0, im = 0;
                for (std::int64_t w = 0; w < window_; ++w) {
                    re += cosine[w] * windowed[std::size_t(w)];
                    im += sine[w] * windowed[std::size_t(w)];
                }
                mel[f * frames + m] = std::log(re * re + im * im + floor_);
            }
        }
        std::int32_t validLength = std::int32_t(valid);
        return {{"mel", std::move(melArray)},
                {"mel_length", makeIntArray({1}, std::span(&validLength, 1))}};
    }

private:
    std::int64_t hop_, window_, bands_;
    float floor_;
    std::span<const float> basis_;
};

// Band energies to encoder frames of `hiddenSize`, one per `subsampling` feature frames:
// presence of each band per feature frame (a sigmoid of gain x energy + bias), averaged over
// the frame; onsets where a band's presence rises by at least startThreshold over the previous
// frame (the strongest band only); each onset is numbered in time order and its strength placed
// in slot (number mod phases) x bands + band; slots phases x bands + k hold a one-hot of the
// frame's duration k: the frames to the next onset (at most maxDuration), or 1 on the
// last onset and maxDuration after it. The projection spreads these slots over the frame.
// With "gate" set, a window whose "mel_length" is below the extent of "mel" has no onsets.
class Encoder : public Architecture {
public:
    Encoder(const Manifest& manifest, const Weights& weights)
        : bands_(positive(manifest, "bands")),
          subsampling_(positive(manifest, "subsampling")),
          hidden_(positive(manifest, "hiddenSize")),
          maxDuration_(positive(manifest, "maxDuration")),
          phases_(positive(manifest, "phases")),
          rowPadding_(intParameter(manifest, "rowPadding")),
          channelsFirst_(channelsFirst(manifest)),
          gate_(manifest.parameters.value("gate", false)),
          threshold_(float(doubleParameter(manifest, "startThreshold"))),
          gain_(weights.floats("presence.gain", bands_)),
          bias_(weights.floats("presence.bias", bands_)),
          projection_(weights, "projection", hidden_, phases_ * bands_ + maxDuration_ + 1) {
        if (rowPadding_ < 0 || rowPadding_ > 4096)
            throw Error("parameter 'rowPadding' is out of range");
    }

    std::map<std::string, std::shared_ptr<MLMultiArray>> predict(
        const MLFeatureProvider& inputs) const override {
        const MLMultiArray& melArray = batchOfOne(inputs, "mel");
        if (melArray.shape()[1] != bands_) throw Error("Input 'mel' has the wrong band count");
        const std::int64_t melFrames = melArray.shape()[2];
        const std::int64_t melLength = std::clamp<std::int64_t>(
            readScalar(inputArray(inputs, "mel_length"), melFrames), 0, melFrames);
        std::vector<float> scratch;
        const std::span<const float> mel = floatsOf(melArray, scratch);
        const std::int64_t frames = (melFrames + subsampling_ - 1) / subsampling_;
        const std::int64_t valid = (melLength + subsampling_ - 1) / subsampling_;
        const bool gated = gate_ && melLength < melFrames;

        // Presence per band, averaged over each encoder frame.
        std::vector<float> presence(std::size_t(valid * bands_), 0.0f);
        for (std::int64_t f = 0; f < bands_; ++f)
            for (std::int64_t m = 0; m < melLength; ++m)
                presence[std::size_t((m / subsampling_) * bands_ + f)] +=
                    sigmoid(gain_[std::size_t(f)] * mel[std::size_t(f * melFrames + m)] +
                            bias_[std::size_t(f)]) /
                    float(subsampling_);

        // Onsets: the strongest rising band of each frame.
        std::vector<std::int64_t> onsetBand(std::size_t(valid), -1);
        std::vector<float> onsetStrength(std::size_t(valid), 0.0f);
        for (std::int64_t k = 0; k < valid && !gated; ++k)
            for (std::int64_t f = 0; f < bands_; ++f) {
                float before = k > 0 ? presence[std::size_t((k - 1) * bands_ + f)] : 0.0f;
                float rise = presence[std::size_t(k * bands_ + f)] - before;
                if (rise >= threshold_ && rise > onsetStrength[std::size_t(k)]) {
                    onsetStrength[std::size_t(k)] = rise;
                    onsetBand[std::size_t(k)] = f;
                }
            }

        const std::int64_t slots = phases_ * bands_ + maxDuration_ + 1;
        std::vector<float> slot(static_cast<std::size_t>(slots));
        std::vector<float> frame(static_cast<std::size_t>(hidden_));
        // Output storage: the hidden axis 1 ([1, H, T]) or 2 ([1, T, H]); the innermost row
        // padded by rowPadding elements.
        std::vector<std::int64_t> shape = channelsFirst_
                                              ? std::vector<std::int64_t>{1, hidden_, frames}
                                              : std::vector<std::int64_t>{1, frames, hidden_};
        const std::int64_t row = shape[2] + rowPadding_;
        std::vector<std::int64_t> strides = {shape[1] * row, row, 1};
        const std::size_t elements = std::size_t(std::max<std::int64_t>(shape[1] * row, 1));
        std::shared_ptr<MLMultiArray> encoder = makeStridedFloatArray(shape, strides, elements);
        float* const storage = static_cast<float*>(encoder->dataPointer());

        std::int64_t phase = 0;
        std::int64_t nextOnset = -1;  // scanning backwards: the nearest onset after k
        std::vector<std::int64_t> duration(static_cast<std::size_t>(valid));
        for (std::int64_t k = valid; k-- > 0;) {
            if (nextOnset >= 0)
                duration[std::size_t(k)] = std::min(nextOnset - k, maxDuration_);
            else
                duration[std::size_t(k)] = onsetBand[std::size_t(k)] >= 0 ? 1 : maxDuration_;
            if (onsetBand[std::size_t(k)] >= 0) nextOnset = k;
        }
        for (std::int64_t k = 0; k < valid; ++k) {
            std::fill(slot.begin(), slot.end(), 0.0f);
            std::fill(frame.begin(), frame.end(), 0.0f);
            if (std::int64_t band = onsetBand[std::size_t(k)]; band >= 0) {
                slot[std::size_t(phase * bands_ + band)] = onsetStrength[std::size_t(k)];
                phase = (phase + 1) % phases_;
            }
            slot[std::size_t(phases_ * bands_ + duration[std::size_t(k)])] = 1.0f;
            projection_.multiplyAdd(slot, frame);
            for (std::int64_t h = 0; h < hidden_; ++h) {
                std::int64_t at = channelsFirst_ ? h * strides[1] + k : k * strides[1] + h;
                storage[at] = frame[std::size_t(h)];
            }
        }
        std::int32_t validFrames = std::int32_t(valid);
        return {{"encoder", encoder},
                {"encoder_length", makeIntArray({1}, std::span(&validFrames, 1))}};
    }

private:
    std::int64_t bands_, subsampling_, hidden_, maxDuration_, phases_, rowPadding_;
    bool channelsFirst_, gate_;
    float threshold_;
    std::span<const float> gain_, bias_;
    SparseMatrix projection_;
};

// A stacked LSTM over token embeddings: gates in the order input, forget, cell, output; layer
// l reads [its input, its previous h] through the sparse matrix lstm<l> plus bias lstm<l>.bias.
// "decoder" is the top layer's new h.
class LstmDecoder : public Architecture {
public:
    LstmDecoder(const Manifest& manifest, const Weights& weights)
        : vocab_(positive(manifest, "vocabSize")),
          embedding_(positive(manifest, "embeddingSize")),
          hidden_(positive(manifest, "hiddenSize")),
          layers_(positive(manifest, "layers")),
          table_(weights.floats("embedding", vocab_ * embedding_)) {
        for (std::int64_t l = 0; l < layers_; ++l) {
            std::string name = "lstm" + std::to_string(l);
            std::int64_t in = (l == 0 ? embedding_ : hidden_) + hidden_;
            gates_.emplace_back(weights, name, 4 * hidden_, in);
            bias_.push_back(weights.floats(name + ".bias", 4 * hidden_));
            // A gate row without a cell is its bias alone on every step: activated once here.
            std::vector<float> resting(std::size_t(4 * hidden_));
            for (std::size_t row = 0; row < resting.size(); ++row)
                resting[row] = activate(row, bias_.back()[row]);
            resting_.push_back(std::move(resting));
        }
    }

    std::map<std::string, std::shared_ptr<MLMultiArray>> predict(
        const MLFeatureProvider& inputs) const override {
        std::int64_t token = readScalar(inputArray(inputs, "targets"), -1);
        if (token < 0 || token >= vocab_)
            throw Error("Token id " + std::to_string(token) + " is outside the vocabulary");
        const std::size_t h = std::size_t(hidden_);
        std::vector<float> hIn = readFloats(inputArray(inputs, "h_in"));
        std::vector<float> cIn = readFloats(inputArray(inputs, "c_in"));
        if (hIn.size() != h * std::size_t(layers_) || cIn.size() != hIn.size())
            throw Error("Decoder state has the wrong size");

        std::vector<float> hOut(hIn.size()), cOut(cIn.size());
        std::vector<float> x(table_.begin() + token * embedding_,
                             table_.begin() + (token + 1) * embedding_);
        std::vector<float> gates, reached;
        for (std::size_t l = 0; l < std::size_t(layers_); ++l) {
            std::vector<float> in = x;
            in.insert(in.end(), hIn.begin() + std::ptrdiff_t(l * h),
                      hIn.begin() + std::ptrdiff_t((l + 1) * h));
            // Activated gates: the resting ones as they are, the rows the matrix reaches anew.
            const std::vector<std::int32_t>& rows = gates_[l].touchedRows();
            reached.resize(rows.size());
            for (std::size_t k = 0; k < rows.size(); ++k)
                reached[k] = bias_[l][std::size_t(rows[k])];
            gates_[l].multiplyAddTouched(in, reached);
            gates = resting_[l];
            for (std::size_t k = 0; k < rows.size(); ++k)
                gates[std::size_t(rows[k])] = activate(std::size_t(rows[k]), reached[k]);
            for (std::size_t u = 0; u < h; ++u) {
                float i = gates[u], f = gates[h + u], g = gates[2 * h + u], o = gates[3 * h + u];
                float c = f * cIn[l * h + u] + i * g;
                cOut[l * h + u] = c;
                hOut[l * h + u] = o * std::tanh(c);
            }
            x.assign(hOut.begin() + std::ptrdiff_t(l * h),
                     hOut.begin() + std::ptrdiff_t((l + 1) * h));
        }
        return {{"decoder", makeFloatArray({1, hidden_, 1}, x)},
                {"h_out", makeFloatArray({layers_, 1, hidden_}, hOut)},
                {"c_out", makeFloatArray({layers_, 1, hidden_}, cOut)}};
    }

private:
    // Gate row `row` of a layer (input, forget, cell, output: hidden_ rows each) activated.
    float activate(std::size_t row, float value) const {
        return row / std::size_t(hidden_) == 2 ? std::tanh(value) : sigmoid(value);
    }

    std::int64_t vocab_, embedding_, hidden_, layers_;
    std::span<const float> table_;
    std::vector<SparseMatrix> gates_;
    std::vector<std::span<const float>> bias_;
    std::vector<std::vector<float>> resting_;  // per layer: every gate row's activated bias
};

// The joint with its greedy decision: hidden = relu(E enc + D dec + b); token scores
// T hidden + t over vocabSize ids, duration scores U hidden + u over durationCount bins;
// outputs the best token (lowest id on ties), its softmax probability and the best bin.
class JointDecision : public Architecture {
public:
    JointDecision(const Manifest& manifest, const Weights& weights)
        : encoderSize_(positive(manifest, "encoderSize")),
          decoderSize_(positive(manifest, "decoderSize")),
          hidden_(positive(manifest, "hiddenSize")),
          vocab_(positive(manifest, "vocabSize")),
          durations_(positive(manifest, "durationCount")),
          encoder_(weights, "encoder", hidden_, encoderSize_),
          decoder_(weights, "decoder", hidden_, decoderSize_),
          hiddenBias_(weights.floats("hidden.bias", hidden_)),
          token_(weights, "token", vocab_, hidden_),
          tokenBias_(weights.floats("token.bias", vocab_)),
          duration_(weights, "duration", durations_, hidden_),
          durationBias_(weights.floats("duration.bias", durations_)) {
        // Rows of the token matrix without a cell score their bias alone, every step: their
        // best and their share of the softmax denominator are fixed at load, so that a step
        // scores the touched rows only instead of the whole vocabulary.
        std::vector<bool> touched(std::size_t(vocab_), false);
        for (std::int32_t row : token_.touchedRows()) touched[std::size_t(row)] = true;
        for (std::size_t id = 0; id < touched.size(); ++id)
            if (!touched[id] && (untouchedBest_ < 0 || tokenBias_[id] > untouchedMax_)) {
                untouchedBest_ = std::int32_t(id);
                untouchedMax_ = tokenBias_[id];
            }
        for (std::size_t id = 0; id < touched.size(); ++id)
            if (!touched[id]) untouchedExpSum_ += std::exp(double(tokenBias_[id]) - untouchedMax_);
    }

    std::map<std::string, std::shared_ptr<MLMultiArray>> predict(
        const MLFeatureProvider& inputs) const override {
        std::vector<float> encScratch, decScratch;
        const std::span<const float> enc = floatsOf(inputArray(inputs, "encoder_step"), encScratch);
        const std::span<const float> dec = floatsOf(inputArray(inputs, "decoder_step"), decScratch);
        if (std::int64_t(enc.size()) != encoderSize_ || std::int64_t(dec.size()) != decoderSize_)
            throw Error("Joint inputs have the wrong size");
        std::vector<float> hidden(hiddenBias_.begin(), hiddenBias_.end());
        encoder_.multiplyAdd(enc, hidden);
        decoder_.multiplyAdd(dec, hidden);
        for (float& v : hidden) v = std::max(v, 0.0f);

        // Scores of the touched rows; the best token is the highest score, the lowest id on
        // ties, among them and the best untouched row.
        const std::vector<std::int32_t>& touched = token_.touchedRows();
        std::vector<float> scores(touched.size());
        for (std::size_t k = 0; k < touched.size(); ++k)
            scores[k] = tokenBias_[std::size_t(touched[k])];
        token_.multiplyAddTouched(hidden, scores);
        std::int32_t best = untouchedBest_;
        float top = untouchedMax_;
        for (std::size_t k = 0; k < touched.size(); ++k)
            if (best < 0 || scores[k] > top || (scores[k] == top && touched[k] < best)) {
                best = touched[k];
                top = scores[k];
            }
        double sum =
            untouchedBest_ < 0 ? 0.0 : std::exp(double(untouchedMax_) - top) * untouchedExpSum_;
        for (float score : scores) sum += std::exp(double(score) - top);
        float probability = float(1.0 / sum);

        std::vector<float> durationScores(durationBias_.begin(), durationBias_.end());
        duration_.multiplyAdd(hidden, durationScores);
        std::int32_t bin =
            std::int32_t(std::max_element(durationScores.begin(), durationScores.end()) -
                         durationScores.begin());
        return {{"token_id", makeIntArray({1, 1, 1}, std::span(&best, 1))},
                {"token_prob", makeFloatArray({1, 1, 1}, std::span(&probability, 1))},
                {"duration", makeIntArray({1, 1, 1}, std::span(&bin, 1))}};
    }

private:
    std::int64_t encoderSize_, decoderSize_, hidden_, vocab_, durations_;
    SparseMatrix encoder_, decoder_;
    std::span<const float> hiddenBias_;
    SparseMatrix token_;
    std::span<const float> tokenBias_;
    SparseMatrix duration_;
    std::span<const float> durationBias_;
    std::int32_t untouchedBest_ = -1;  // -1 when every row has a cell
    float untouchedMax_ = 0;
    double untouchedExpSum_ = 0;  // of exp(bias - untouchedMax_) over the untouched rows
};

// A per-frame linear head over the encoder output ([1, inputSize, T]) to [1, T, vocabSize].
class CtcHead : public Architecture {
public:
    CtcHead(const Manifest& manifest, const Weights& weights)
        : input_(positive(manifest, "inputSize")),
          vocab_(positive(manifest, "vocabSize")),
          weights_(weights, "weights", vocab_, input_),
          bias_(weights.floats("bias", vocab_)) {}

    std::map<std::string, std::shared_ptr<MLMultiArray>> predict(
        const MLFeatureProvider& inputs) const override {
        const MLMultiArray& encoder = batchOfOne(inputs, "encoder");
        if (encoder.shape()[1] != input_) throw Error("Input 'encoder' has the wrong width");
        const std::int64_t frames = encoder.shape()[2];
        std::vector<float> all = readFloats(encoder);
        std::vector<float> logits(std::size_t(frames * vocab_));
        std::vector<float> column(static_cast<std::size_t>(input_));
        for (std::int64_t t = 0; t < frames; ++t) {
            for (std::int64_t i = 0; i < input_; ++i)
                column[std::size_t(i)] = all[std::size_t(i * frames + t)];
            std::span<float> out(logits.data() + t * vocab_, std::size_t(vocab_));
            std::copy(bias_.begin(), bias_.end(), out.begin());
            weights_.multiplyAdd(column, out);
        }
        return {{"ctc_logits", makeFloatArray({1, frames, vocab_}, logits)}};
    }

private:
    std::int64_t input_, vocab_;
    SparseMatrix weights_;
    std::span<const float> bias_;
};

template <typename T>
ArchitectureFactory factory() {
    return [](const Manifest& manifest, const Weights& weights) -> std::unique_ptr<Architecture> {
        return std::make_unique<T>(manifest, weights);
    };
}

}  // namespace

std::map<std::string, ArchitectureFactory> builtInArchitectures() {
    return {{"preprocessor", factory<Preprocessor>()},
            {"encoder", factory<Encoder>()},
            {"lstm_decoder", factory<LstmDecoder>()},
            {"joint_decision", factory<JointDecision>()},
            {"ctc_head", factory<CtcHead>()}};
}

}  // namespace coreml
