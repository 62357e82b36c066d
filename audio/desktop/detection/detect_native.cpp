// Natives of com.quorvane.tessel.ai.privacy.mac.DetectNative: conversions only.
#include "com_quorvane_tessel_ai_privacy_mac_DetectNative.h"

#include "audio/desktop/detection/c_interface.h"
#include "audio/jni/jni_kit.h"

using namespace tessel;

jstring Java_com_quorvane_tessel_ai_privacy_mac_DetectNative_scan(JNIEnv* env, jclass, jstring text,
                                                                  jboolean names) {
    char* json = nullptr;
    {
        // A null text, or one whose units the JVM cannot supply, gives null without a call.
        jni::Utf16 units(env, text);
        if (!units.ok()) return nullptr;
        json = nb_detect_scan(units.data(), units.size(), names ? 1 : 0);
    }
    return jni::adoptText(env, json, nb_detect_free);
}
