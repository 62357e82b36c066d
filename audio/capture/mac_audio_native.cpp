// Natives of com.quorvane.tessel.core.audio.mac.MacAudioNative: conversions only.
#include "com_quorvane_tessel_core_audio_mac_MacAudioNative.h"

#include "audio/capture/c_interface.h"
#include "audio/jni/jni_kit.h"

using namespace tessel;

namespace {
constexpr int32_t kListFirstBuffer = 16384;
}

jstring Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_audioProcesses(JNIEnv* env, jclass) {
    return jni::negotiatedString(env, kListFirstBuffer, nb_audio_processes);
}

jstring Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_inputDevices(JNIEnv* env, jclass) {
    return jni::negotiatedString(env, kListFirstBuffer, nb_input_devices);
}

// ---- Captures ----------------------------------------------------------------------------------
namespace {
// What an opener answers when the JVM could not supply the text: passing "" instead would open
// something else (a tap on all system output, the default input).
constexpr jint kTextUnavailable = -1;
}  // namespace

jint Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_tapOpen(JNIEnv* env, jclass,
                                                                    jstring prefix) {
    const jni::Text text = jni::Text::orEmpty(env, prefix);
    return text.ok() ? nb_tap_open(text.c_str()) : kTextUnavailable;
}

jint Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_micOpen(JNIEnv* env, jclass,
                                                                    jstring uid) {
    const jni::Text text = jni::Text::orEmpty(env, uid);
    return text.ok() ? nb_mic_open(text.c_str()) : kTextUnavailable;
}

jdouble Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_captureRate(JNIEnv*, jclass,
                                                                           jint handle) {
    return nb_capture_rate(handle);
}

jint Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_captureRead(JNIEnv* env, jclass,
                                                                        jint handle,
                                                                        jfloatArray samples,
                                                                        jlongArray endNanos) {
    uint64_t stamp = 0;
    jint result = 0;
    {
        jni::Elements<jfloatArray> elements(env, samples);
        if (elements.ok()) {
            result = nb_capture_read(handle, elements.data(), elements.size(), &stamp);
            if (result > 0) elements.commit();
        } else {
            // No samples to write into: the call still reports an unknown or failed capture.
            float none = 0;
            result = nb_capture_read(handle, &none, 0, &stamp);
        }
    }
    // With the JVM's out-of-memory error pending, no further JNI call may be made; the caller
    // sees the error instead of the out-value.
    if (!env->ExceptionCheck()) jni::setFirst(env, endNanos, jlong(stamp));
    return result;
}

jlong Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_captureDropped(JNIEnv*, jclass,
                                                                            jint handle) {
    return nb_capture_dropped(handle);
}

void Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_captureClose(JNIEnv*, jclass,
                                                                         jint handle) {
    nb_capture_close(handle);
}
