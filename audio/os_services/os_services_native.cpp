// Natives of com.quorvane.tessel.core.audio.mac.MacAudioNative for the OS services:
// conversions only, except processStats, which asks the kernel itself.
#include "com_quorvane_tessel_core_audio_mac_MacAudioNative.h"

#include "audio/jni/jni_kit.h"
#include "audio/os_services/c_interface.h"
#include "audio/os_services/process_stats.h"

using namespace tessel;

jint Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_micPermission(JNIEnv*, jclass) {
    return nb_mic_permission();
}

jint Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_micRequest(JNIEnv*, jclass) {
    return nb_mic_request();
}

jlong Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_hostNanos(JNIEnv*, jclass) {
    // Values from 2^63 upward read as negative on the Java side.
    return jlong(nb_host_nanos());  // the unsigned count carried in a Java long
}

jint Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_activityBegin(JNIEnv* env, jclass,
                                                                          jstring reason) {
    jni::Text text = jni::Text::describing(env, reason);
    // A failed conversion answers 0, which is never an activity handle.
    if (!text.ok()) return 0;
    return nb_activity_begin(text.c_str());
}

void Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_activityEnd(JNIEnv*, jclass,
                                                                        jint handle) {
    nb_activity_end(handle);
}

jint Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_thermalState(JNIEnv*, jclass) {
    return nb_thermal_state();
}

jint Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_lowPower(JNIEnv*, jclass) {
    return nb_low_power();
}

jint Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_openUrl(JNIEnv* env, jclass,
                                                                    jstring url) {
    jni::Text text = jni::Text::orEmpty(env, url);
    // A failed conversion answers -1, like text that is no URL.
    if (!text.ok()) return -1;
    return nb_open_url(text.c_str());
}

jint Java_com_quorvane_tessel_core_audio_mac_MacAudioNative_processStats(JNIEnv* env, jclass,
                                                                         jlongArray stats) {
    constexpr jsize kValues = 4;
    // Answers -2 for a null or short array; GetArrayLength is reached only for a non-null array.
    if (stats == nullptr || env->GetArrayLength(stats) < kValues) return -2;
    std::optional<os_services::ProcessStats> now;
    // The catch keeps any exception from crossing into the JVM; a throw leaves now empty, which is
    // answered with -1.
    try {
        now = os_services::processStats();
    } catch (...) {
    }
    if (!now) return -1;
    // Fills the Java array's first four elements in this order: footprint, peak footprint, user
    // microseconds and system microseconds. Any further elements are left as they were.
    const jlong values[kValues] = {now->footprint, now->peakFootprint, now->userMicros,
                                   now->systemMicros};
    env->SetLongArrayRegion(stats, 0, kValues, values);
    return 0;
}
