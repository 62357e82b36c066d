// Natives of com.quorvane.tessel.app.desktop.mac.MacUiNative: conversions only.
#include "com_quorvane_tessel_app_desktop_mac_MacUiNative.h"

#include "audio/desktop/ui/c_interface.h"
#include "audio/desktop/ui/whole_text.h"
#include "audio/jni/jni_kit.h"

using namespace tessel;

void Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_start(JNIEnv*, jclass) {
    // Like every native here, this only forwards to the C interface.
    nb_ui_start();
}

jint Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_version(JNIEnv*, jclass) {
    return nb_ui_version();
}

jint Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_flags(JNIEnv*, jclass) {
    return nb_ui_flags();
}

// If the array's elements cannot be had, -1 is returned, which the Java side can tell from a count
// because counts are never negative. The array's own size is passed as the capacity, so the copy
// never runs past its end.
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
    // The bounded language copy is handed to fixedText as a callback taking a buffer and its
    // capacity, and the resulting text becomes a Java string.
    return jni::newString(env, jni::fixedText([](char* buffer, std::int32_t capacity) {
                              return nb_ui_preferred_language(buffer, capacity);
                          }));
}

void Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_appMenu(JNIEnv* env, jclass,
                                                                  jstring pairs,
                                                                  jstring windowTitle,
                                                                  jstring helpTitle) {
    // All three strings are converted first. If any one conversion fails, the whole request is
    // dropped, so the menu never receives only some of its titles.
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

// Returns the C interface's count unchanged.
jint Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_updatesRequests(JNIEnv*, jclass) {
    return nb_ui_updates_requests();
}

namespace {
// A request on a window title: nothing when the title cannot be had.
void onTitle(JNIEnv* env, jstring title, void (*request)(const char*)) {
    // The request runs only when the conversion succeeded.
    jni::Text text = jni::Text::checked(env, title);
    if (text.ok()) request(text.c_str());
}
// A state read on a window title: -1 when the title cannot be had.
jint readTitle(JNIEnv* env, jstring title, int32_t (*read)(const char*)) {
    // A failed conversion gives -1, the same value the flags read gives when there is no
    // application object.
    jni::Text text = jni::Text::checked(env, title);
    return text.ok() ? read(text.c_str()) : -1;
}
}  // namespace

// Every window-title request goes through onTitle and every state read through readTitle, so each
// native names only its C call.
void Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_sidebarMaterial(JNIEnv* env, jclass,
                                                                          jstring windowTitle) {
    onTitle(env, windowTitle, nb_ui_sidebar_material);
}

jint Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_sidebarMaterialState(
    JNIEnv* env, jclass, jstring windowTitle) {
    return readTitle(env, windowTitle, nb_ui_sidebar_material_state);
}

void Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_lockZoom(JNIEnv* env, jclass,
                                                                   jstring windowTitle) {
    onTitle(env, windowTitle, nb_ui_lock_zoom);
}

jint Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_lockZoomState(JNIEnv* env, jclass,
                                                                        jstring windowTitle) {
    return readTitle(env, windowTitle, nb_ui_lock_zoom_state);
}

void Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_floatPanel(JNIEnv* env, jclass,
                                                                     jstring windowTitle) {
    onTitle(env, windowTitle, nb_ui_float_panel);
}

jint Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_floatPanelState(JNIEnv* env, jclass,
                                                                          jstring windowTitle) {
    return readTitle(env, windowTitle, nb_ui_float_panel_state);
}

jint Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_floatPanelFlags(JNIEnv* env, jclass,
                                                                          jstring windowTitle) {
    return readTitle(env, windowTitle, nb_ui_float_panel_flags);
}

void Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_focusPanel(JNIEnv* env, jclass,
                                                                     jstring windowTitle) {
    onTitle(env, windowTitle, nb_ui_focus_panel);
}

void Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_restoreFocus(JNIEnv*, jclass) {
    nb_ui_restore_focus();
}

void Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_axDump(JNIEnv* env, jclass,
                                                                 jstring windowTitle) {
    onTitle(env, windowTitle, nb_ui_ax_dump);
}

jstring Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_axResult(JNIEnv* env, jclass) {
    std::optional<std::string> text;
    // fetchWholeText drives the bounded result read with a buffer of its own. Any exception it
    // throws is caught here, because a C++ exception must not unwind through a JNI frame, and the
    // Java side then receives null.
    try {
        text = ui::fetchWholeText(
            [](char* buffer, std::int32_t capacity) { return nb_ui_ax_result(buffer, capacity); });
    } catch (...) {  // no memory for the buffer
        return nullptr;
    }
    return jni::newString(env, text);
}

void Java_com_quorvane_tessel_app_desktop_mac_MacUiNative_announce(JNIEnv* env, jclass,
                                                                   jstring text) {
    // The announced text passes through onTitle only for its string conversion; it is not a window
    // title.
    onTitle(env, text, nb_ui_announce);
}
