#pragma once
// The local recogniser: the engine's on-device recogniser opened on a folder of compiled model
// files, transcribing 16 kHz mono float samples into the speech result text. Every function may
// be called from any thread outside the task runtime; open, transcribe and close block their
// caller while the engine works.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/canorus/asr_manager.h"
#include "audio/canorus/asr_result.h"
#include "audio/speech/handles.h"
#include "base/mutex.h"

namespace tessel::speech {

class Recognizer {
public:
    Recognizer(std::shared_ptr<canorus::AsrManager> manager, std::int64_t layers)
        : manager(std::move(manager)), layers(layers) {}

    const std::shared_ptr<canorus::AsrManager> manager;
    const std::int64_t layers;  // the decoder layer count every decoder state is made with

    // The result text of the last successful transcription; guarded, since calls on one handle
    // may overlap although the JVM does not mean them to.
    void setResult(std::string text) EXCLUDES(resultMutex_);
    std::int32_t writeResult(char* buffer, std::int32_t capacity) const EXCLUDES(resultMutex_);

private:
    mutable Mutex resultMutex_;
    std::string result_ GUARDED_BY(resultMutex_);
};

// The least the engine's transcription accepts; shorter input is padded with zeros to it.
inline constexpr std::size_t minimumSamples = 4800;
// The warm-up at open: half a second of silence.
inline constexpr std::size_t warmUpSamples = 8000;

// One transcription with a fresh decoder state, the samples padded to minimumSamples.
canorus::ASRResult transcribe(const Recognizer& recognizer, std::vector<float> samples);

// `nbSpeechOpen` into a given registry (the process-wide one is `recognizers()`): a handle of 1
// or more, or -1 with the last error set.
std::int32_t openRecognizer(Handles<Recognizer>& registry, const char* folder,
                            std::int32_t cpuOnly);

// The C interface's module functions (see c_interface.h).
std::int32_t nbSpeechOpen(const char* folder, std::int32_t cpuOnly);
std::int32_t nbSpeechTranscribe(std::int32_t handle, const float* samples, std::int32_t count);
std::int32_t nbSpeechResult(std::int32_t handle, char* buffer, std::int32_t capacity);
void nbSpeechClose(std::int32_t handle);

}  // namespace tessel::speech
