// Natives of com.quorvane.tessel.core.audio.mac.MacAudioNative for echo cancellation:
// conversions only.
#include "com_quorvane_tessel_core_audio_mac_MacAudioNative.h"

#include "audio/aec/c_interface.h"
#include "audio/jni/jni_kit.h"

using tessel::jni::Elements;

namespace {
// The native's own answer for arrays it cannot hand over: a far end shorter than the near end,
// or an array that is null or whose elements the JVM cannot supply.
constexpr jint kBadArrays = -2;
}  // namespace

jint Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_aecCreate(JNIEnv*, jclass,
                                                                      jint sampleRate) {
    return nb_aec_create(sampleRate);
}

jint Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_aecProcess(JNIEnv* env, jclass,
                                                                       jint handle,
                                                                       jfloatArray farEnd,
                                                                       jfloatArray nearEnd) {
    if (farEnd == nullptr || nearEnd == nullptr) return kBadArrays;
    const jsize count = env->GetArrayLength(nearEnd);
    if (env->GetArrayLength(farEnd) < count) return kBadArrays;
    Elements<jfloatArray> far(env, farEnd);
    Elements<jfloatArray> near(env, nearEnd);
    if (!far.ok() || !near.ok()) return kBadArrays;
    const jint result = nb_aec_process(handle, far.data(), near.data(), count);
    if (result == 0) near.commit();
    return result;
}

void Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_aecDestroy(JNIEnv*, jclass,
                                                                       jint handle) {
    nb_aec_destroy(handle);
}
