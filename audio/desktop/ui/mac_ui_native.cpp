// Natives of com.quorvane.tessel.app.desktop.mac.MacUiNative: conversions only.
#include "com_quorvane_tessel_app_desktop_mac_MacUiNative.h"

#include "audio/desktop/ui/c_interface.h"
#include "audio/jni/jni_kit.h"

using namespace tessel;

void Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_start(JNIEnv*, jclass) {
    nb_ui_start();
}

jint Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_version(JNIEnv*, jclass) {
    return nb_ui_version();
}

jint Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_flags(JNIEnv*, jclass) {
    return nb_ui_flags();
}

jint Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_colors(JNIEnv* env, jclass,
                                                                 jintArray colors) {
    jni::Elements<jintArray> elements(env, colors);
    if (!elements.ok()) return -1;
    const jint count = nb_ui_colors(elements.data(), elements.size());
    elements.commit();  // copied back also when nothing was written, as the JVM expects
    return count;
}

jstring Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_preferredLanguage(JNIEnv* env,
                                                                               jclass) {
    return jni::newString(env, jni::fixedText([](char* buffer, std::int32_t capacity) {
                              return nb_ui_preferred_language(buffer, capacity);
                          }));
}

void Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_appMenu(JNIEnv* env, jclass,
                                                                  jstring pairs,
                                                                  jstring windowTitle,
                                                                  jstring helpTitle) {
    jni::Text pairsText = jni::Text::checked(env, pairs);
    jni::Text windowText = jni::Text::checked(env, windowTitle);
    jni::Text helpText = jni::Text::checked(env, helpTitle);
    if (!pairsText.ok() || !windowText.ok() || !helpText.ok()) return;
    nb_ui_app_menu(pairsText.c_str(), windowText.c_str(), helpText.c_str());
}

void Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_appUpdates(JNIEnv* env, jclass,
                                                                     jstring title) {
    jni::Text text = jni::Text::checked(env, title);
    if (!text.ok()) return;
    nb_ui_app_updates(text.c_str());
}

jint Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_updatesRequests(JNIEnv*, jclass) {
    return nb_ui_updates_requests();
}
