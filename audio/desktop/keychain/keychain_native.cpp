// Natives of com.quorvane.tessel.core.secrets.mac.KeychainNative (the keychain items):
// conversions only.
#include "com_quorvane_tessel_core_secrets_mac_KeychainNative.h"

#include "audio/desktop/keychain/c_interface.h"
#include "audio/jni/jni_kit.h"
#include "audio/jni/result_protocols.h"
#include "platform/security/status.h"

using namespace tessel;

namespace {

// The get natives' first buffer; a larger value is fetched once more at its reported size.
constexpr std::int32_t kFirstBuffer = 4096;

using Get = std::int32_t (*)(const char*, const char*, std::uint8_t*, std::int32_t, std::int32_t*);

// Both delete natives: the two names, or -50 without a call when either cannot be converted.
jint deleteValue(JNIEnv* env, jstring service, jstring account,
                 std::int32_t (*erase)(const char*, const char*)) {
    const auto serviceText = jni::Text::checked(env, service);
    const auto accountText = jni::Text::checked(env, account);
    if (!serviceText.ok() || !accountText.ok()) return security::errSecParam;
    return erase(serviceText.c_str(), accountText.c_str());
}

// Status 1 means too small, over one of the get functions. A name the JVM could not supply
// gives null with errSecParam, without a call. The status is stored before the value's array
// is made: when the JVM cannot make it, its OutOfMemoryError is pending, no further JNI call
// may be made, and the caller receives that error.
jbyteArray getValue(JNIEnv* env, jstring service, jstring account, jintArray status, Get get) {
    const auto serviceText = jni::Text::checked(env, service);
    const auto accountText = jni::Text::checked(env, account);
    if (!serviceText.ok() || !accountText.ok()) {
        jni::setFirst(env, status, security::errSecParam);
        return nullptr;
    }
    jbyteArray value = nullptr;
    bool stored = false;
    const std::int32_t answer = jni::fetchBytesRetryOnce(
        kFirstBuffer,
        [&](char* buffer, std::int32_t capacity, std::int32_t* length) {
            return get(serviceText.c_str(), accountText.c_str(),
                       reinterpret_cast<std::uint8_t*>(buffer), capacity, length);
        },
        [&](const unsigned char* found, std::int32_t length) {
            jni::setFirst(env, status, 0);
            stored = true;
            value = jni::newByteArray(env, found, std::size_t(length));
        });
    if (!stored) jni::setFirst(env, status, answer);
    return value;
}

}  // namespace

jint Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_set(JNIEnv* env, jclass,
                                                                  jstring service, jstring account,
                                                                  jbyteArray data) {
    const auto serviceText = jni::Text::checked(env, service);
    const auto accountText = jni::Text::checked(env, account);
    jni::SecretBytes value(env, data);
    if (!serviceText.ok() || !accountText.ok() || !value.ok()) return security::errSecParam;
    return nb_keychain_set(serviceText.c_str(), accountText.c_str(), value.data(), value.size());
}

jbyteArray Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_get(JNIEnv* env, jclass,
                                                                        jstring service,
                                                                        jstring account,
                                                                        jintArray status) {
    return getValue(env, service, account, status, nb_keychain_get);
}

jint Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_delete(JNIEnv* env, jclass,
                                                                     jstring service,
                                                                     jstring account) {
    return deleteValue(env, service, account, nb_keychain_delete);
}

jint Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_setDevice(
    JNIEnv* env, jclass, jstring service, jstring account, jbyteArray data, jintArray where) {
    const auto serviceText = jni::Text::checked(env, service);
    const auto accountText = jni::Text::checked(env, account);
    std::int32_t flag = 0;
    std::int32_t status = security::errSecParam;
    {
        jni::SecretBytes value(env, data);
        if (!serviceText.ok() || !accountText.ok() || !value.ok()) return security::errSecParam;
        status = nb_keychain_device_set(serviceText.c_str(), accountText.c_str(), value.data(),
                                        value.size(), &flag);
    }
    jni::setFirst(env, where, flag);
    return status;
}

jbyteArray Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_getDevice(JNIEnv* env, jclass,
                                                                              jstring service,
                                                                              jstring account,
                                                                              jintArray status) {
    return getValue(env, service, account, status, nb_keychain_device_get);
}

jint Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_deleteDevice(JNIEnv* env, jclass,
                                                                           jstring service,
                                                                           jstring account) {
    return deleteValue(env, service, account, nb_keychain_device_delete);
}
