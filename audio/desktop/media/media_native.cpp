// Natives of com.quorvane.tessel.app.desktop.mac.MediaNative: conversions only.
#include "com_quorvane_tessel_app_desktop_mac_MediaNative.h"

#include "audio/desktop/media/c_interface.h"
#include "audio/jni/jni_kit.h"

using tessel::jni::Text;

// A null jstring returns 0 before any open, and so does a string that Text::checked reports as not
// ok. This is the same value nb_media_open gives when the file cannot be played.
jlong Java_com_quorvane_tessel_app_desktop_mac_MediaNative_open(JNIEnv* env, jclass, jstring path) {
    if (path == nullptr) return 0;
    Text text = Text::checked(env, path);
    if (!text.ok()) return 0;
    return nb_media_open(text.c_str());
}

// jlong is 64-bit, so the handle passes through unchanged; a handle never issued or already closed
// yields 0.
jdouble Java_com_quorvane_tessel_app_desktop_mac_MediaNative_duration(JNIEnv*, jclass,
                                                                      jlong handle) {
    return nb_media_duration(handle);
}

jdouble Java_com_quorvane_tessel_app_desktop_mac_MediaNative_position(JNIEnv*, jclass,
                                                                      jlong handle) {
    return nb_media_position(handle);
}

jint Java_com_quorvane_tessel_app_desktop_mac_MediaNative_playing(JNIEnv*, jclass, jlong handle) {
    return nb_media_playing(handle);
}

void Java_com_quorvane_tessel_app_desktop_mac_MediaNative_play(JNIEnv*, jclass, jlong handle) {
    nb_media_play(handle);
}

void Java_com_quorvane_tessel_app_desktop_mac_MediaNative_pause(JNIEnv*, jclass, jlong handle) {
    nb_media_pause(handle);
}

// Bounding the seconds is left to the player behind the handle.
void Java_com_quorvane_tessel_app_desktop_mac_MediaNative_seek(JNIEnv*, jclass, jlong handle,
                                                               jdouble seconds) {
    nb_media_seek(handle, seconds);
}

// Handles are not reissued, so later Java calls with this one return 0 or do nothing.
void Java_com_quorvane_tessel_app_desktop_mac_MediaNative_close(JNIEnv*, jclass, jlong handle) {
    nb_media_close(handle);
}
