// Natives of com.quorvane.tessel.app.desktop.mac.UpdateNative: conversions only.
#include "com_quorvane_tessel_app_desktop_mac_UpdateNative.h"

#include "update/c_interface.h"

// Any nonzero result of the C start call becomes JNI_TRUE.
jboolean Java_com_quorvane_tessel_app_desktop_mac_UpdateNative_start(JNIEnv*, jclass) {
    return nb_update_start() != 0 ? JNI_TRUE : JNI_FALSE;
}

void Java_com_quorvane_tessel_app_desktop_mac_UpdateNative_check(JNIEnv*, jclass) {
    nb_update_check();
}

// Any jboolean other than JNI_FALSE counts as busy and passes as 1.
void Java_com_quorvane_tessel_app_desktop_mac_UpdateNative_busy(JNIEnv*, jclass, jboolean busy) {
    nb_update_busy(busy != JNI_FALSE ? 1 : 0);
}
