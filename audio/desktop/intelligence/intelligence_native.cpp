// Natives of com.quorvane.tessel.app.desktop.mac.IntelligenceNative: conversions only.
#include "com_quorvane_tessel_app_desktop_mac_IntelligenceNative.h"

#include "audio/desktop/intelligence/c_interface.h"
#include "audio/jni/jni_kit.h"

using namespace tessel;

// The JNI environment and class go unused. Each of these natives only converts arguments and
// results around the matching C function.
jint Java_com_quorvane_tessel_app_desktop_mac_IntelligenceNative_availability(JNIEnv*, jclass) {
    return nb_ai_availability();
}

jint Java_com_quorvane_tessel_app_desktop_mac_IntelligenceNative_contextSize(JNIEnv*, jclass) {
    return nb_ai_context_size();
}

jlong Java_com_quorvane_tessel_app_desktop_mac_IntelligenceNative_start(JNIEnv* env, jclass,
                                                                        jstring instructions,
                                                                        jstring prompt,
                                                                        jint maxTokens) {
    // A conversion that fails makes ok() false. The native then returns 0, which is never a real
    // handle because handles start at 1.
    const jni::Text instructionsText = jni::Text::checked(env, instructions);
    const jni::Text promptText = jni::Text::checked(env, prompt);
    if (!instructionsText.ok() || !promptText.ok()) return 0;
    return nb_ai_start(instructionsText.c_str(), promptText.c_str(), maxTokens);
}

jstring Java_com_quorvane_tessel_app_desktop_mac_IntelligenceNative_poll(JNIEnv* env, jclass,
                                                                         jlong job) {
    // nb_ai_free is handed to adoptText as the releaser for the record that nb_ai_poll allocated
    // with malloc.
    return jni::adoptText(env, nb_ai_poll(job), nb_ai_free);
}

void Java_com_quorvane_tessel_app_desktop_mac_IntelligenceNative_release(JNIEnv*, jclass,
                                                                         jlong job) {
    // An unknown handle, including 0 from a failed start, does nothing here.
    nb_ai_release(job);
}
