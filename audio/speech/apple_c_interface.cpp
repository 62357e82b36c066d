#include "audio/speech/apple_c_interface.h"

#include "audio/jni/guarded.h"
#include "audio/speech/apple_assets.h"
#include "audio/speech/apple_recognizer.h"

using namespace tessel::speech;
using tessel::jni::guarded;

// No exception may cross the C boundary; the module functions catch what the platform raises,
// so what arrives here is a failure of the front itself (out of memory), answered as a failure.
int32_t nb_apple_speech_status(const char* language) {
    return guarded<int32_t>(statusUnavailable, [&] { return nbAppleSpeechStatus(language); });
}

int32_t nb_apple_speech_install(const char* language) {
    return guarded<int32_t>(-1, [&] { return nbAppleSpeechInstall(language); });
}

double nb_apple_speech_install_progress(int32_t installation) {
    return guarded(failedFraction, [&] { return nbAppleSpeechInstallProgress(installation); });
}

int32_t nb_apple_speech_open(const char* language) {
    return guarded<int32_t>(-1, [&] { return nbAppleSpeechOpen(language); });
}

int32_t nb_apple_speech_transcribe(int32_t handle, const float* samples, int32_t count) {
    return guarded<int32_t>(-1, [&] { return nbAppleSpeechTranscribe(handle, samples, count); });
}

int32_t nb_apple_speech_result(int32_t handle, char* buffer, int32_t capacity) {
    return guarded<int32_t>(-1, [&] { return nbAppleSpeechResult(handle, buffer, capacity); });
}

double nb_apple_speech_confidence(int32_t handle) {
    return guarded(0.0, [&] { return nbAppleSpeechConfidence(handle); });
}

void nb_apple_speech_close(int32_t handle) {
    guarded([&] { nbAppleSpeechClose(handle); });
}
