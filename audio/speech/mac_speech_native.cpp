// Natives of com.quorvane.tessel.core.stt.mac.MacSpeechNative: conversions only.
#include "com_quorvane_tessel_core_stt_mac_MacSpeechNative.h"

#include "audio/jni/jni_kit.h"
#include "audio/speech/c_interface.h"

using namespace tessel;

namespace {
// The first buffer offered for the last-error text: texts of up to 256 bytes fit with their NUL.
constexpr std::int32_t kErrorFirstBuffer = 257;
}

jint Java_com_quorvane_tessel_core_stt_mac_MacSpeechNative_open(JNIEnv* env, jclass,
                                                                jstring modelFolder,
                                                                jboolean cpuOnly) {
    // A null folder, or one the JVM cannot supply, is refused without a call.
    const jni::Text folder = jni::Text::checked(env, modelFolder);
    // Any non-zero jboolean becomes 1, false becomes 0.
    return folder.ok() ? nb_speech_open(folder.c_str(), cpuOnly ? 1 : 0) : -1;
}

jstring Java_com_quorvane_tessel_core_stt_mac_MacSpeechNative_error(JNIEnv* env, jclass) {
    // nb_speech_error serves directly as the writer, since it takes a buffer and a capacity and
    // answers as write does.
    return jni::negotiatedString(env, kErrorFirstBuffer, nb_speech_error, true);
}

jstring Java_com_quorvane_tessel_core_stt_mac_MacSpeechNative_transcribe(JNIEnv* env, jclass,
                                                                         jint handle,
                                                                         jfloatArray samples) {
    // Declared outside the block so the answer outlives the array elements, which are released
    // before the result is fetched.
    jint length;
    {
        // Held only for the transcription; released without copy-back.
        jni::Elements<jfloatArray> elements(env, samples);
        if (!elements.ok()) return nullptr;
        length = nb_speech_transcribe(handle, elements.data(), elements.size());
    }
    // On failure the JVM gets null and can read the reason through error.
    if (length < 0) return nullptr;
    return jni::negotiatedString(
        env, length + 1,
        [handle](char* buffer, std::int32_t capacity) {
            // Writes the text kept by the transcription just made on this handle, into a first
            // buffer of its announced length plus one.
            return nb_speech_result(handle, buffer, capacity);
        },
        true);
}

void Java_com_quorvane_tessel_core_stt_mac_MacSpeechNative_close(JNIEnv*, jclass, jint handle) {
    nb_speech_close(handle);
}
