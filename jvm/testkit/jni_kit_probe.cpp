/*
 * Exposes jni_kit's string and array helpers to Java so their conversions can be checked: Java
 * strings to UTF-8 bytes and UTF-16 units, UTF-8 bytes back to a string, and an in-place scale
 * through Elements whose commit is optional. The conversions return null whenever the helper
 * reports failure.
 */
#include "com_quorvane_tessel_testkit_JniKitProbe.h"

#include "audio/jni/jni_kit.h"

using namespace tessel::jni;

jbyteArray Java_com_quorvane_tessel_testkit_JniKitProbe_utf8Of(JNIEnv* env, jclass, jstring text,
                                                               jboolean nullAsEmpty) {
    // nullAsEmpty picks Text::orEmpty; otherwise Text::checked decides whether the conversion
    // fails.
    Text converted = nullAsEmpty ? Text::orEmpty(env, text) : Text::checked(env, text);
    if (!converted.ok()) return nullptr;
    // The byte count is str().size(), so no terminator is included.
    return newByteArray(env, converted.c_str(), converted.str().size());
}

jstring Java_com_quorvane_tessel_testkit_JniKitProbe_fromUtf8(JNIEnv* env, jclass,
                                                              jbyteArray utf8) {
    Elements<jbyteArray> bytes(env, utf8);
    if (!bytes.ok()) return nullptr;
    // The bytes are passed with their length as a string_view, not as a terminated C string.
    return newString(env, std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                           std::size_t(bytes.size())));
}

jcharArray Java_com_quorvane_tessel_testkit_JniKitProbe_utf16Of(JNIEnv* env, jclass, jstring text) {
    Utf16 units(env, text);
    if (!units.ok()) return nullptr;
    jcharArray array = env->NewCharArray(units.size());
    if (array != nullptr) {
        env->SetCharArrayRegion(array, 0, units.size(),
                                reinterpret_cast<const jchar*>(units.data()));
    }
    return array;
}

jint Java_com_quorvane_tessel_testkit_JniKitProbe_scale(JNIEnv* env, jclass, jfloatArray samples,
                                                        jfloat factor, jboolean succeed,
                                                        jlongArray count) {
    // Starting at 0 and -1 means an unreadable array reports -1 and writes 0 into count.
    jlong written = 0;
    jint result = -1;
    {
        Elements<jfloatArray> elements(env, samples);
        if (elements.ok()) {
            for (jint i = 0; i < elements.size(); ++i) elements.data()[i] *= factor;
            written = elements.size();
            result = elements.size();
            // The samples are scaled inside Elements either way; succeed only decides whether
            // commit runs.
            if (succeed) elements.commit();
        }
    }
    setFirst(env, count, written);
    return result;
}
