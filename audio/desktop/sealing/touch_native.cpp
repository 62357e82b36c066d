// Natives of com.quorvane.tessel.core.secrets.mac.KeychainNative (sealing with biometry):
// conversions only.
#include <string.h>  // explicit_bzero

#include <array>

#include "audio/desktop/sealing/c_interface.h"
#include "audio/jni/jni_kit.h"
#include "com_quorvane_tessel_core_secrets_mac_KeychainNative.h"
#include "platform/security/status.h"

using namespace tessel;

namespace {

// The one output buffer of seal and open; a larger result is null with status 1 (no retry).
constexpr std::int32_t kBufferSize = 4096;

// A stack buffer wiped, with a call the compiler cannot drop, on every path out.
struct Buffer {
    std::array<std::uint8_t, kBufferSize> bytes{};
    ~Buffer() { explicit_bzero(bytes.data(), bytes.size()); }
};

const std::uint8_t* bytes(const jbyte* elements) {
    return reinterpret_cast<const std::uint8_t*>(elements);
}

// The result of a fixed-buffer call: the status written first, then its bytes on status 0,
// else null. When the JVM cannot make the array its OutOfMemoryError is pending, so no JNI call
// may follow, and the caller receives that error.
jbyteArray result(JNIEnv* env, std::int32_t status, const Buffer& buffer, std::int32_t length,
                  jintArray statusOut) {
    jni::setFirst(env, statusOut, status);
    if (status != 0 || length < 0 || length > kBufferSize) return nullptr;
    return jni::newByteArray(env, buffer.bytes.data(), std::size_t(length));
}

}  // namespace

jint Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_touchAvailable(JNIEnv*, jclass) {
    return nb_touch_available();
}

jint Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_touchCreate(JNIEnv* env, jclass,
                                                                          jstring tag) {
    const auto tagText = jni::Text::checked(env, tag);
    if (!tagText.ok()) return security::errSecParam;
    return nb_touch_create(tagText.c_str());
}

jint Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_touchDelete(JNIEnv* env, jclass,
                                                                          jstring tag) {
    const auto tagText = jni::Text::checked(env, tag);
    if (!tagText.ok()) return security::errSecParam;
    return nb_touch_delete(tagText.c_str());
}

jbyteArray Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_touchSeal(JNIEnv* env, jclass,
                                                                              jstring tag,
                                                                              jbyteArray plain,
                                                                              jintArray status) {
    const auto tagText = jni::Text::checked(env, tag);
    Buffer buffer;
    std::int32_t length = 0;
    std::int32_t answer = security::errSecParam;
    {
        jni::SecretBytes plainBytes(env, plain);
        if (tagText.ok() && plainBytes.ok()) {
            answer = nb_touch_seal(tagText.c_str(), plainBytes.data(), plainBytes.size(),
                                   buffer.bytes.data(), kBufferSize, &length);
        }
    }
    return result(env, answer, buffer, length, status);
}

jbyteArray Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_touchOpen(
    JNIEnv* env, jclass, jstring tag, jstring reason, jbyteArray sealed, jintArray status) {
    const auto tagText = jni::Text::checked(env, tag);
    const auto reasonText = jni::Text::checked(env, reason);
    Buffer buffer;  // zeroed on every path out, the plain text included
    std::int32_t length = 0;
    std::int32_t answer = security::errSecParam;
    {
        jni::Elements<jbyteArray> sealedBytes(env, sealed);
        if (tagText.ok() && reasonText.ok() && sealedBytes.ok()) {
            answer = nb_touch_open(tagText.c_str(), reasonText.c_str(), bytes(sealedBytes.data()),
                                   sealedBytes.size(), buffer.bytes.data(), kBufferSize, &length);
        }
    }
    return result(env, answer, buffer, length, status);
}
