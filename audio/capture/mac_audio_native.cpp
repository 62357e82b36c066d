// Natives of com.quorvane.tessel.core.audio.mac.MacAudioNative: conversions only.
#include "com_quorvane_tessel_core_audio_mac_MacAudioNative.h"

#include "audio/capture/c_interface.h"
#include "audio/capture/jni_kit.h"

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
