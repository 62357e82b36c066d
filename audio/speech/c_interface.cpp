#include "audio/speech/c_interface.h"

#include "audio/speech/errors.h"
#include "audio/speech/local_recognizer.h"

using namespace tessel::speech;

// No exception may cross the C boundary; the module functions catch what the engine raises,
// so what arrives here is a failure of the front itself (out of memory), answered as a failure.
int32_t nb_speech_open(const char* folder, int32_t cpu_only) try {
    return nbSpeechOpen(folder, cpu_only);
} catch (...) {
    return -1;
}

int32_t nb_speech_transcribe(int32_t handle, const float* samples, int32_t count) try {
    return nbSpeechTranscribe(handle, samples, count);
} catch (...) {
    return -1;
}

int32_t nb_speech_result(int32_t handle, char* buffer, int32_t capacity) try {
    return nbSpeechResult(handle, buffer, capacity);
} catch (...) {
    return -1;
}

void nb_speech_close(int32_t handle) try { nbSpeechClose(handle); } catch (...) {
}

int32_t nb_speech_error(char* buffer, int32_t capacity) try {
    return nbSpeechError(buffer, capacity);
} catch (...) {
    return -1;
}
