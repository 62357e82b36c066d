#include "audio/speech/c_interface.h"

#include "audio/jni/guarded.h"
#include "audio/speech/errors.h"
#include "audio/speech/local_recognizer.h"

using namespace tessel::speech;
using tessel::jni::guarded;

// No exception may cross the C boundary; the module functions catch what the engine raises,
// so what arrives here is a failure of the front itself (out of memory), answered as a failure.
int32_t nb_speech_open(const char* folder, int32_t cpu_only) {
    return guarded<int32_t>(-1, [&] { return nbSpeechOpen(folder, cpu_only); });
}

int32_t nb_speech_transcribe(int32_t handle, const float* samples, int32_t count) {
    return guarded<int32_t>(-1, [&] { return nbSpeechTranscribe(handle, samples, count); });
}

int32_t nb_speech_result(int32_t handle, char* buffer, int32_t capacity) {
    return guarded<int32_t>(-1, [&] { return nbSpeechResult(handle, buffer, capacity); });
}

void nb_speech_close(int32_t handle) {
    guarded([&] { nbSpeechClose(handle); });
}

int32_t nb_speech_error(char* buffer, int32_t capacity) {
    return guarded<int32_t>(-1, [&] { return nbSpeechError(buffer, capacity); });
}
