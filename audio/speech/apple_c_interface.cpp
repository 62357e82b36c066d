#include "audio/speech/apple_c_interface.h"

#include "audio/speech/apple_assets.h"
#include "audio/speech/apple_recognizer.h"

using namespace tessel::speech;

// No exception may cross the C boundary; the module functions catch what the platform raises,
// so what arrives here is a failure of the front itself (out of memory), answered as a failure.
int32_t nb_apple_speech_status(const char* language) try {
    return nbAppleSpeechStatus(language);
} catch (...) {
    return statusUnavailable;
}

int32_t nb_apple_speech_install(const char* language) try {
    return nbAppleSpeechInstall(language);
} catch (...) {
    return -1;
}

double nb_apple_speech_install_progress(int32_t installation) try {
    return nbAppleSpeechInstallProgress(installation);
} catch (...) {
    return failedFraction;
}

int32_t nb_apple_speech_open(const char* language) try {
    return nbAppleSpeechOpen(language);
} catch (...) {
    return -1;
}

int32_t nb_apple_speech_transcribe(int32_t handle, const float* samples, int32_t count) try {
    return nbAppleSpeechTranscribe(handle, samples, count);
} catch (...) {
    return -1;
}

int32_t nb_apple_speech_result(int32_t handle, char* buffer, int32_t capacity) try {
    return nbAppleSpeechResult(handle, buffer, capacity);
} catch (...) {
    return -1;
}

double nb_apple_speech_confidence(int32_t handle) try {
    return nbAppleSpeechConfidence(handle);
} catch (...) {
    return 0.0;
}

void nb_apple_speech_close(int32_t handle) try { nbAppleSpeechClose(handle); } catch (...) {
}
