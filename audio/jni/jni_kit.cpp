/*
 * Implements the JNI conversions declared alongside. Java strings are read into UTF-8 or into held
 * UTF-16, single out-values are written to element 0, and UTF-8 text and bytes become new Java
 * strings and arrays. Failures show as !ok() or a null result rather than as a C++ exception.
 */
#include "audio/jni/jni_kit.h"

#include <algorithm>
#include <vector>

#include "audio/jni/utf.h"

namespace tessel::jni {

Text::Text(JNIEnv* env, jstring string, Rule rule) noexcept {
    // A null string yields empty text, which every rule but checked accepts.
    if (string == nullptr) {
        ok_ = rule != Rule::checked;
        return;
    }
    try {
        const jsize length = env->GetStringLength(string);
        std::u16string units(std::size_t(length), u'\0');
        env->GetStringRegion(string, 0, length, reinterpret_cast<jchar*>(units.data()));
        // A pending JVM exception leaves ok_ false, so the native fails without calling C.
        if (env->ExceptionCheck()) return;
        if (rule == Rule::describing) {
            std::replace(units.begin(), units.end(), u'\0', u'\uFFFD');
        } else if (units.find(u'\0') != std::u16string::npos) {
            return;
        }
        utf8_ = utf8FromUtf16(units);
        ok_ = true;
    } catch (...) {
        ok_ = false;
    }
}

Utf16::Utf16(JNIEnv* env, jstring string) noexcept : env_(env), string_(string) {
    if (string == nullptr) return;
    // GetStringChars may answer null; size_ then stays 0, ok() is false and the destructor
    // releases nothing.
    units_ = env->GetStringChars(string, nullptr);
    if (units_ != nullptr) size_ = env->GetStringLength(string);
}

Utf16::~Utf16() {
    if (units_ != nullptr) env_->ReleaseStringChars(string_, units_);
}

bool hasFirst(JNIEnv* env, jarray array) {
    return array != nullptr && env->GetArrayLength(array) >= 1;
}

void setFirst(JNIEnv* env, jlongArray array, jlong value) {
    if (hasFirst(env, array)) env->SetLongArrayRegion(array, 0, 1, &value);
}

void setFirst(JNIEnv* env, jintArray array, jint value) {
    if (hasFirst(env, array)) env->SetIntArrayRegion(array, 0, 1, &value);
}

jstring newString(JNIEnv* env, std::string_view utf8) noexcept {
    try {
        const std::u16string units = utf16FromUtf8(utf8);
        return env->NewString(reinterpret_cast<const jchar*>(units.data()), jsize(units.size()));
    } catch (...) {
        return nullptr;
    }
}

jstring newString(JNIEnv* env, const std::optional<std::string>& utf8) noexcept {
    return utf8 ? newString(env, std::string_view(*utf8)) : nullptr;
}

jbyteArray newByteArray(JNIEnv* env, const void* bytes, std::size_t size) noexcept {
    if (size > std::size_t(std::numeric_limits<jsize>::max())) return nullptr;
    jbyteArray array = env->NewByteArray(jsize(size));
    // A zero-length array needs no copy, so bytes may then be null.
    if (array != nullptr && size != 0) {
        env->SetByteArrayRegion(array, 0, jsize(size), static_cast<const jbyte*>(bytes));
    }
    return array;
}

}  // namespace tessel::jni
