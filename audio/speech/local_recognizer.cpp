/*
 * Runs the local recogniser behind the C interface. Open loads the compiled models on the caller's
 * thread, then builds and warms up the engine's manager in a blocking task and registers it.
 * Transcribe copies and pads the samples, decodes them with a fresh decoder state and keeps the
 * encoded text, which result writes out under the recogniser's lock. Close unregisters the
 * recogniser before cleaning up its manager. Failures answer -1 with the process-wide last-error
 * text set.
 */
#include "audio/speech/local_recognizer.h"

#include <exception>
#include <limits>
#include <optional>

#include "audio/canorus/asr_models.h"
#include "audio/canorus/model_hub.h"
#include "audio/canorus/tdt_decoder_state.h"
#include "audio/jni/string_out.h"
#include "audio/speech/errors.h"
#include "audio/speech/kept_result.h"
#include "audio/speech/result_text.h"
#include "platform/foundation/tasks.h"

namespace tessel::speech {

using namespace canorus;

void Recognizer::setResult(std::string text) {
    MutexLock lock(resultMutex_);
    // Swapping in the new text keeps the lock's span short; the old text leaves with the
    // parameter.
    result_.swap(text);
}

std::int32_t Recognizer::writeResult(char* buffer, std::int32_t capacity) const {
    MutexLock lock(resultMutex_);
    return jni::write(result_, buffer, capacity);
}

ASRResult transcribe(const Recognizer& recognizer, std::vector<float> samples) {
    // Example: a 1-sample input gets 4799 zeros appended; 5000 samples stay as they are.
    if (samples.size() < minimumSamples) samples.resize(minimumSamples, 0.0f);
    return foundation::blocking([&] {
        // A fresh state per call means no context carries over between transcriptions, and
        // overlapping calls on one handle share no decoder state.
        TdtDecoderState state = TdtDecoderState::make(recognizer.layers);
        return recognizer.manager->transcribe(samples, state, std::nullopt);
    });
}

std::int32_t openRecognizer(Handles<Recognizer>& registry, const char* folder,
                            std::int32_t cpuOnly) {
    if (folder == nullptr) {
        setLastError("no model folder given");
        return -1;
    }
    try {
        const std::filesystem::path path(folder);
        ModelHub::setOfflineMode(true);
        coreml::MLModelConfiguration configuration = AsrModels::defaultConfiguration();
        std::optional<coreml::MLComputeUnits> encoderUnits;
        // Any non-zero flag restricts the general configuration and, separately, the encoder's
        // compute units.
        if (cpuOnly != 0) {
            configuration.computeUnits = coreml::MLComputeUnits::cpuOnly;
            encoderUnits = coreml::MLComputeUnits::cpuOnly;
        }
        // Loaded on the calling thread, as the JVM expects of open.
        const AsrModels models =
            AsrModels::loadLocal(path, AsrModelVersion::v3, configuration,
                                 ParakeetEncoderPrecision::int8V2, encoderUnits);
        auto recognizer = foundation::blocking([&] {
            auto manager = std::make_shared<AsrManager>(ASRConfig::defaultConfig());
            manager->loadModels(models);
            const std::int64_t layers = manager->decoderLayerCount();
            return std::make_shared<Recognizer>(std::move(manager), layers);
        });
        // The warm-up's result is discarded, so the result text is still empty after open.
        transcribe(*recognizer, std::vector<float>(warmUpSamples, 0.0f));
        const std::int32_t handle = registry.add(std::move(recognizer));
        // Handle 0 means the registry has none left; the recogniser that was built and warmed up
        // is dropped on return.
        if (handle == 0) {
            setLastError("no recognizer handle left");
            return -1;
        }
        return handle;
    } catch (...) {
        setLastError(describe(std::current_exception()));
        return -1;
    }
}

std::int32_t nbSpeechOpen(const char* folder, std::int32_t cpuOnly) {
    return openRecognizer(recognizers(), folder, cpuOnly);
}

std::int32_t nbSpeechTranscribe(std::int32_t handle, const float* samples, std::int32_t count) {
    const std::shared_ptr<Recognizer> recognizer = recognizers().get(handle);
    // The checks run in this order: unknown handle, negative count, then null samples with a
    // positive count. Null samples with a count of zero are allowed and become padded silence.
    if (!recognizer) {
        setLastError("unknown recognizer " + std::to_string(handle));
        return -1;
    }
    if (count < 0) {
        setLastError("negative sample count " + std::to_string(count));
        return -1;
    }
    if (samples == nullptr && count > 0) {
        setLastError("no samples for a count of " + std::to_string(count));
        return -1;
    }
    try {
        // Copied before any work: the caller's memory is not read after the call returns.
        std::vector<float> copy(samples, samples + count);
        std::string text = encode(transcribe(*recognizer, std::move(copy)));
        // Every failure path returns before setResult, so the previous result text stays.
        return keepResult(*recognizer, std::move(text));
    } catch (...) {
        setLastError(describe(std::current_exception()));
        return -1;
    }
}

std::int32_t nbSpeechResult(std::int32_t handle, char* buffer, std::int32_t capacity) {
    const std::shared_ptr<Recognizer> recognizer = recognizers().get(handle);
    // An unknown handle answers -1 without touching the last-error text.
    if (!recognizer) return -1;
    return recognizer->writeResult(buffer, capacity);
}

void nbSpeechClose(std::int32_t handle) {
    // Removed first, so new calls find the handle gone while transcriptions already holding a
    // reference finish on it.
    std::shared_ptr<Recognizer> recognizer = recognizers().remove(handle);
    if (!recognizer) return;
    try {
        foundation::blocking([&] { recognizer->manager->cleanup(); });
    } catch (...) {
        // Closing cannot fail; the recogniser goes either way.
    }
}

}  // namespace tessel::speech
