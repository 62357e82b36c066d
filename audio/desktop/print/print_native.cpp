// Natives of com.quorvane.tessel.app.desktop.mac.PrintNative: conversions only.
#include "com_quorvane_tessel_app_desktop_mac_PrintNative.h"

#include <cstdint>

#include "audio/desktop/print/c_interface.h"
#include "audio/jni/jni_kit.h"

using namespace tessel;

namespace {
// An input byte array as a byte range; a zero-length array points to a valid empty location.
const std::uint8_t* bytes(jni::Elements<jbyteArray>& array) {
    return reinterpret_cast<const std::uint8_t*>(array.data());
}
}  // namespace

jint Java_com_quorvane_tessel_app_desktop_mac_PrintNative_show(JNIEnv* env, jclass, jbyteArray html,
                                                               jbyteArray title) {
    // The byte pointers come from these objects, so they must live until the call below returns;
    // textFromBytes copies the bytes into strings before then.
    jni::Elements<jbyteArray> htmlBytes(env, html);
    jni::Elements<jbyteArray> titleBytes(env, title);
    // Returning 0 on a failed access is distinct from success, because nb_print_show itself always
    // returns 1.
    if (!htmlBytes.ok() || !titleBytes.ok()) return 0;
    return nb_print_show(bytes(htmlBytes), htmlBytes.size(), bytes(titleBytes), titleBytes.size());
}

jint Java_com_quorvane_tessel_app_desktop_mac_PrintNative_pdf(JNIEnv* env, jclass, jbyteArray html,
                                                              jbyteArray title, jbyteArray path) {
    jni::Elements<jbyteArray> htmlBytes(env, html);
    jni::Elements<jbyteArray> titleBytes(env, title);
    jni::Elements<jbyteArray> pathBytes(env, path);
    // Returning 0 here matches nb_print_pdf's failure value, so the caller gets the same result
    // for an inaccessible array as for a file that was not written.
    if (!htmlBytes.ok() || !titleBytes.ok() || !pathBytes.ok()) return 0;
    return nb_print_pdf(bytes(htmlBytes), htmlBytes.size(), bytes(titleBytes), titleBytes.size(),
                        bytes(pathBytes), pathBytes.size());
}
