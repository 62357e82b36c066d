// Natives of com.quorvane.tessel.core.stt.mac.MacAppleSpeechNative: conversions only.
#include "com_quorvane_tessel_core_stt_mac_MacAppleSpeechNative.h"

#include "audio/jni/jni_kit.h"
#include "audio/speech/apple_c_interface.h"

using namespace tessel;

// A null language, or one the JVM cannot supply, is refused without a call: the C functions
// expect text.
jint Java_com_quorvane_tessel_core_stt_mac_MacAppleSpeechNative_status(JNIEnv* env, jclass,
                                                                       jstring language) {
    const jni::Text text = jni::Text::checked(env, language);
    // A refused language answers 0 here, where install and open answer -1.
    return text.ok() ? nb_apple_speech_status(text.c_str()) : 0;
}

jint Java_com_quorvane_tessel_core_stt_mac_MacAppleSpeechNative_install(JNIEnv* env, jclass,
                                                                        jstring language) {
    const jni::Text text = jni::Text::checked(env, language);
    return text.ok() ? nb_apple_speech_install(text.c_str()) : -1;
}

jdouble Java_com_quorvane_tessel_core_stt_mac_MacAppleSpeechNative_installProgress(
    JNIEnv*, jclass, jint installation) {
    // The installation handle goes to the C function unchanged.
    return nb_apple_speech_install_progress(installation);
}

jint Java_com_quorvane_tessel_core_stt_mac_MacAppleSpeechNative_open(JNIEnv* env, jclass,
                                                                     jstring language) {
    const jni::Text text = jni::Text::checked(env, language);
    return text.ok() ? nb_apple_speech_open(text.c_str()) : -1;
}

jstring Java_com_quorvane_tessel_core_stt_mac_MacAppleSpeechNative_transcribe(JNIEnv* env, jclass,
                                                                              jint handle,
                                                                              jfloatArray samples) {
    // Declared outside the block so the answer survives the release of the array elements.
    jint length;
    {
        // Held only for the transcription; released without copy-back.
        jni::Elements<jfloatArray> elements(env, samples);
        // If the elements cannot be had, the method returns null without calling the recogniser.
        if (!elements.ok()) return nullptr;
        length = nb_apple_speech_transcribe(handle, elements.data(), elements.size());
    }
    // A failed transcription returns null; its reason stays in the front's last error.
    if (length < 0) return nullptr;
    // The first buffer is the announced length plus one, exactly what the kept text and its NUL
    // need; the writer fetches the text kept for this handle.
    return jni::negotiatedString(
        env, length + 1,
        [handle](char* buffer, std::int32_t capacity) {
            return nb_apple_speech_result(handle, buffer, capacity);
        },
        true);
}

jdouble Java_com_quorvane_tessel_core_stt_mac_MacAppleSpeechNative_confidence(JNIEnv*, jclass,
                                                                              jint handle) {
    // Passed straight through; the value comes from the C side for this handle.
    return nb_apple_speech_confidence(handle);
}

void Java_com_quorvane_tessel_core_stt_mac_MacAppleSpeechNative_close(JNIEnv*, jclass,
                                                                      jint handle) {
    // Closing passes the handle unchanged to the C function.
    nb_apple_speech_close(handle);
}
