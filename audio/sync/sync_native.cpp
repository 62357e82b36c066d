// Natives of com.quorvane.tessel.core.sync.mac.SyncNative: conversions only.
#include "com_quorvane_tessel_core_sync_mac_SyncNative.h"

#include "audio/jni/jni_kit.h"
#include "audio/sync/c_interface.h"

using namespace tessel;

namespace {
// Reinterprets the JVM's signed bytes as unsigned bytes of the same size in place, without
// copying, for the C interface.
const uint8_t* bytes(jbyte* elements) {
    return reinterpret_cast<const uint8_t*>(elements);
}
}  // namespace

jboolean Java_com_quorvane_tessel_core_sync_mac_SyncNative_available(JNIEnv*, jclass) {
    return nb_sync_available() != 0 ? JNI_TRUE : JNI_FALSE;
}

jint Java_com_quorvane_tessel_core_sync_mac_SyncNative_open(JNIEnv* env, jclass, jbyteArray state) {
    // A null state array opens with no saved state: a null pointer and length 0.
    if (state == nullptr) return nb_sync_open(nullptr, 0);
    jni::Elements<jbyteArray> elements(env, state);
    if (!elements.ok()) {
        // When the array's elements cannot be obtained, the pending Java exception is cleared so
        // the caller sees only the -1 answer.
        env->ExceptionClear();
        return -1;
    }
    return nb_sync_open(bytes(elements.data()), elements.size());
}

jint Java_com_quorvane_tessel_core_sync_mac_SyncNative_fetch(JNIEnv*, jclass, jint handle) {
    return nb_sync_fetch(handle);
}

jint Java_com_quorvane_tessel_core_sync_mac_SyncNative_send(JNIEnv* env, jclass, jint handle,
                                                            jbyteArray request) {
    // A null request and an array whose elements cannot be read both answer -3, with any Java
    // exception cleared.
    if (request == nullptr) return -3;
    jni::Elements<jbyteArray> elements(env, request);
    if (!elements.ok()) {
        env->ExceptionClear();
        return -3;
    }
    return nb_sync_send(handle, bytes(elements.data()), elements.size());
}

jint Java_com_quorvane_tessel_core_sync_mac_SyncNative_deleteZone(JNIEnv*, jclass, jint handle) {
    return nb_sync_delete_zone(handle);
}

jbyteArray Java_com_quorvane_tessel_core_sync_mac_SyncNative_poll(JNIEnv* env, jclass, jint handle,
                                                                  jint timeout, jintArray status) {
    // -2 is what status reports if nb_sync_poll leaves `state` unset, and also when the Java array
    // cannot be built.
    int32_t state = -2;
    int32_t length = 0;
    uint8_t* buffer = nb_sync_poll(handle, timeout, &length, &state);
    jbyteArray event = nullptr;
    if (buffer != nullptr) {
        event = jni::newByteArray(env, buffer, std::size_t(length));
        // When the Java array cannot be allocated, the exception is cleared, null is returned and
        // status reports -2; the native buffer is freed in either case.
        if (event == nullptr) {
            env->ExceptionClear();
            state = -2;
        }
        nb_sync_free(buffer);
    }
    // Only the first element of `status` is written, and only when the caller passed an array.
    if (status != nullptr) jni::setFirst(env, status, state);
    return event;
}

void Java_com_quorvane_tessel_core_sync_mac_SyncNative_close(JNIEnv*, jclass, jint handle) {
    nb_sync_close(handle);
}

jbyteArray Java_com_quorvane_tessel_core_sync_mac_SyncNative_user(JNIEnv* env, jclass,
                                                                  jint timeout) {
    int32_t length = 0;
    uint8_t* buffer = nb_sync_user(timeout, &length);
    if (buffer == nullptr) return nullptr;
    jbyteArray answer = jni::newByteArray(env, buffer, std::size_t(length));
    // A failed allocation clears the exception and returns null; the native buffer is freed either
    // way.
    if (answer == nullptr) env->ExceptionClear();
    nb_sync_free(buffer);
    return answer;
}
