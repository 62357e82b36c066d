#pragma once
// Small scripted models for the decoding tests, loaded through the real loader: a joint that
// answers through a function of what its "encoder_step" holds, a fast decoder that records
// only the tokens fed to it, and a preprocessor and encoder that carry the lengths they were
// told into every encoder frame, so that a joint can see which length policy a decode ran
// under. Test-only.

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/canorus/asr_manager.h"
#include "audio/canorus/testing/test_support.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "platform/coreml/architecture.h"
#include "platform/coreml/control.h"
#include "platform/coreml/scripted_kinds.h"
#include "tools/toy_models/tone_language.h"

namespace tessel::canorus::testsupport {

using coreml::MLMultiArray;
using Outputs = std::map<std::string, std::shared_ptr<MLMultiArray>>;

using coreml::control::registerFunctionKind;

// What one joint call sees: element 0 (the frame) and elements 1 and 2 of "encoder_step".
struct JointView {
    std::int64_t frame;
    double audioLength;
    double melLength;
};

// A joint answering fn(view); the three outputs are int32, float32, int32 of one element.
inline void registerFunctionJoint(const std::string& kind,
                                  std::function<coreml::control::JointStep(const JointView&)> fn) {
    registerFunctionKind(kind, [fn](const coreml::MLFeatureProvider& inputs) {
        const MLMultiArray& step = coreml::inputArray(inputs, "encoder_step");
        JointView view{coreml::readScalar(step, -1), step.count() > 1 ? step.value(1) : 0,
                       step.count() > 2 ? step.value(2) : 0};
        coreml::control::JointStep answer = fn(view);
        return Outputs{
            {"token_id", coreml::makeIntArray({1, 1, 1}, std::span(&answer.token, 1))},
            {"token_prob", coreml::makeFloatArray({1, 1, 1}, std::span(&answer.probability, 1))},
            {"duration", coreml::makeIntArray({1, 1, 1}, std::span(&answer.duration, 1))}};
    });
}

// The tokens a decoder was fed, in order.
class TokenLog {
public:
    std::vector<std::int64_t> tokens() const EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        return tokens_;
    }
    void clear() EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        tokens_.clear();
    }
    void add(std::int64_t token) EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        tokens_.push_back(token);
    }

private:
    mutable Mutex mutex_;
    std::vector<std::int64_t> tokens_ GUARDED_BY(mutex_);
};

// The scripted decoder (coreml::control::scriptedDecoderStep) logging only the tokens fed to
// it, so that it stays cheap.
inline std::shared_ptr<TokenLog> registerTokenDecoder(const std::string& kind) {
    auto log = std::make_shared<TokenLog>();
    registerFunctionKind(kind, [log](const coreml::MLFeatureProvider& inputs) {
        log->add(coreml::readScalar(coreml::inputArray(inputs, "targets"), -1));
        return coreml::control::scriptedDecoderStep(inputs);
    });
    return log;
}

// What the length preprocessor was given in one call.
struct PreprocessorCall {
    std::vector<float> signal;
    std::int64_t audioLength;
};

class PreprocessorLog {
public:
    std::vector<PreprocessorCall> calls() const EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        return calls_;
    }
    void add(PreprocessorCall call) EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        calls_.push_back(std::move(call));
    }

private:
    mutable Mutex mutex_;
    std::vector<PreprocessorCall> calls_ GUARDED_BY(mutex_);
};

// A preprocessor that keeps every call's whole signal and answers "mel" [1, 1, N / 160 + 1]
// holding "audio_length" in element 0, and "mel_length" = "audio_length" / 160 + 1.
inline std::shared_ptr<PreprocessorLog> registerLengthPreprocessor(const std::string& kind) {
    auto log = std::make_shared<PreprocessorLog>();
    registerFunctionKind(kind, [log](const coreml::MLFeatureProvider& inputs) {
        const MLMultiArray& signal = coreml::inputArray(inputs, "audio_signal");
        const std::int64_t length =
            coreml::readScalar(coreml::inputArray(inputs, "audio_length"), signal.count());
        log->add({coreml::readFloats(signal), length});
        std::vector<float> mel(std::size_t(signal.count() / 160 + 1), 0.0f);
        mel[0] = float(length);
        std::int32_t melLength = std::int32_t(length / 160 + 1);
        return Outputs{{"mel", coreml::makeFloatArray({1, 1, std::int64_t(mel.size())}, mel)},
                       {"mel_length", coreml::makeIntArray({1}, std::span(&melLength, 1))}};
    });
    return log;
}

// An encoder whose frame t ([1, 1024, T], T = ceil(mel extent / 8)) holds t, the audio length
// (element 0 of "mel") and "mel_length" in its first three elements; "encoder_length" is
// ceil("mel_length" / 8).
inline void registerLengthEncoder(const std::string& kind) {
    registerFunctionKind(kind, [](const coreml::MLFeatureProvider& inputs) {
        const MLMultiArray& mel = coreml::inputArray(inputs, "mel");
        const std::int64_t melLength =
            coreml::readScalar(coreml::inputArray(inputs, "mel_length"), 0);
        const std::int64_t frames = (mel.shape().back() + 7) / 8;
        std::vector<float> values(std::size_t(frames * 1024), 0.0f);
        for (std::int64_t t = 0; t < frames; ++t) {
            values[std::size_t(t)] = float(t);
            values[std::size_t(frames + t)] = float(mel.value(0));
            values[std::size_t(2 * frames + t)] = float(melLength);
        }
        std::int32_t length = std::int32_t((melLength + 7) / 8);
        return Outputs{{"encoder", coreml::makeFloatArray({1, 1024, frames}, values)},
                       {"encoder_length", coreml::makeIntArray({1}, std::span(&length, 1))}};
    });
}

// Writes a model set folder of four scripted kinds and the toy vocabulary, which
// AsrModels::loadLocal accepts.
inline void writeScriptedModelSet(const std::filesystem::path& folder,
                                  const std::string& preprocessorKind,
                                  const std::string& encoderKind, const std::string& decoderKind,
                                  const std::string& jointKind) {
    using coreml::control::writeScriptedModel;
    writeScriptedModel(folder / "Preprocessor.mlmodelc", preprocessorKind, "preprocessor");
    writeScriptedModel(folder / "Encoder_v2.mlmodelc", encoderKind, "encoder");
    writeScriptedModel(folder / "Decoder.mlmodelc", decoderKind, "decoder");
    writeScriptedModel(folder / "JointDecisionv3.mlmodelc", jointKind, "joint");
    std::ofstream(folder / "parakeet_vocab.json") << nlohmann::json(toymodels::vocabularyPieces());
}

// A recogniser over the length preprocessor, the length encoder, the token decoder and a
// joint whose answers the test sets, loaded through AsrModels::loadLocal.
class InferenceRig {
public:
    using Answer = std::function<coreml::control::JointStep(const JointView&)>;

    InferenceRig() {
        preprocessorCalls = registerLengthPreprocessor("rig_preprocessor");
        registerLengthEncoder("rig_encoder");
        decoderTokens = registerTokenDecoder("rig_decoder");
        registerFunctionJoint(
            "rig_joint", [answer = answer_](const JointView& view) { return (*answer)(view); });
        writeScriptedModelSet(scratch.path() / "set", "rig_preprocessor", "rig_encoder",
                              "rig_decoder", "rig_joint");
        models = AsrModels::loadLocal(scratch.path() / "set");
        manager = std::make_unique<AsrManager>(ASRConfig::defaultConfig(), models);
    }
    ~InferenceRig() {
        manager.reset();
        for (const char* kind : {"rig_preprocessor", "rig_encoder", "rig_decoder", "rig_joint"})
            coreml::control::unregisterKind(kind);
    }
    InferenceRig(const InferenceRig&) = delete;
    InferenceRig& operator=(const InferenceRig&) = delete;

    // How the joint answers from now on.
    void answer(Answer fn) { *answer_ = std::move(fn); }

    ScratchFolder scratch;
    std::shared_ptr<PreprocessorLog> preprocessorCalls;
    std::shared_ptr<TokenLog> decoderTokens;
    AsrModels models;
    std::unique_ptr<AsrManager> manager;

private:
    std::shared_ptr<Answer> answer_ = std::make_shared<Answer>([](const JointView&) {
        return coreml::control::JointStep{8192, 1.0f, 1};
    });
};

}  // namespace tessel::canorus::testsupport
