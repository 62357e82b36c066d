#pragma once
// The conversions every native of the audio library is made of: Java arguments in, C values
// for one nb_ call, Java values out. Nothing here throws, and no text or array pointer handed
// to C is ever null: when the JVM cannot supply a value the argument reports !ok() and the
// native returns its failure value without calling C.
//
// Strings cross as standard UTF-8 in both directions (the JVM's own UTF functions speak modified
// UTF-8, which garbles characters outside the Basic Multilingual Plane).

#include <jni.h>
#include <string.h>  // explicit_bzero

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audio/jni/result_protocols.h"

namespace tessel::jni {

// A Java string as NUL-terminated standard UTF-8 for a C function.
class Text {
public:
    // Null as empty: a null string is the empty text.
    static Text orEmpty(JNIEnv* env, jstring string) { return Text(env, string, Rule::orEmpty); }
    // Checked conversion: a null string, or one the JVM cannot supply, is !ok(). A string holding
    // U+0000 is !ok() too: C would read only the text before it, a different text.
    static Text checked(JNIEnv* env, jstring string) { return Text(env, string, Rule::checked); }
    // Null as empty, U+0000 as U+FFFD: for a text that only describes (an activity's reason),
    // where a stray NUL must not cost the call.
    static Text describing(JNIEnv* env, jstring string) {
        return Text(env, string, Rule::describing);
    }

    bool ok() const { return ok_; }
    const char* c_str() const { return utf8_.c_str(); }
    const std::string& str() const { return utf8_; }

private:
    enum class Rule { orEmpty, checked, describing };
    Text(JNIEnv* env, jstring string, Rule rule) noexcept;
    std::string utf8_;
    bool ok_ = false;
};

// A Java string as its UTF-16 code units with their count, for offsets counted in UTF-16.
class Utf16 {
public:
    Utf16(JNIEnv* env, jstring string) noexcept;
    ~Utf16();
    Utf16(const Utf16&) = delete;
    Utf16& operator=(const Utf16&) = delete;

    bool ok() const { return units_ != nullptr; }
    const std::uint16_t* data() const { return reinterpret_cast<const std::uint16_t*>(units_); }
    std::int32_t size() const { return size_; }

private:
    JNIEnv* env_;
    jstring string_;
    const jchar* units_ = nullptr;
    std::int32_t size_ = 0;
};

template <typename Array>
struct ArrayTraits;
#define TESSEL_ARRAY_TRAITS(ArrayType, ElementType, Name)                                 \
    template <>                                                                           \
    struct ArrayTraits<ArrayType> {                                                       \
        using Element = ElementType;                                                      \
        static Element* get(JNIEnv* env, ArrayType array, jboolean* isCopy) {             \
            return env->Get##Name##ArrayElements(array, isCopy);                          \
        }                                                                                 \
        static void release(JNIEnv* env, ArrayType array, Element* elements, jint mode) { \
            env->Release##Name##ArrayElements(array, elements, mode);                     \
        }                                                                                 \
    };
TESSEL_ARRAY_TRAITS(jbyteArray, jbyte, Byte)
TESSEL_ARRAY_TRAITS(jintArray, jint, Int)
TESSEL_ARRAY_TRAITS(jlongArray, jlong, Long)
TESSEL_ARRAY_TRAITS(jfloatArray, jfloat, Float)
#undef TESSEL_ARRAY_TRAITS

// The elements of a Java array, pinned or copied by the JVM. Released on destruction without
// copy-back (JNI_ABORT) unless commit() was called after the C function wrote into them and
// reported success. A zero-length array's elements are never fetched: data() then points to a
// valid empty location.
template <typename Array>
class Elements {
public:
    using Element = typename ArrayTraits<Array>::Element;
    enum class Null { fails, isEmpty };

    Elements(JNIEnv* env, Array array, Null null = Null::fails) noexcept
        : env_(env), array_(array) {
        if (array == nullptr) {
            ok_ = null == Null::isEmpty;
            return;
        }
        size_ = env->GetArrayLength(array);
        if (size_ == 0) {
            ok_ = true;
            return;
        }
        elements_ = ArrayTraits<Array>::get(env, array, &copied_);
        ok_ = elements_ != nullptr;
        if (!ok_) size_ = 0;
    }
    ~Elements() { release(JNI_ABORT); }
    Elements(const Elements&) = delete;
    Elements& operator=(const Elements&) = delete;

    bool ok() const { return ok_; }
    // The elements, or null only for a null array accepted as no data.
    Element* data() {
        return elements_ != nullptr ? elements_ : array_ != nullptr ? &empty_ : nullptr;
    }
    std::int32_t size() const { return size_; }
    // Whether the JVM handed a copy of the array rather than the array itself.
    bool isCopy() const { return elements_ != nullptr && copied_ == JNI_TRUE; }
    // Copies the elements back into the Java array and releases them.
    void commit() { release(0); }

private:
    void release(jint mode) {
        if (elements_ != nullptr) ArrayTraits<Array>::release(env_, array_, elements_, mode);
        elements_ = nullptr;
    }
    JNIEnv* env_;
    Array array_;
    Element* elements_ = nullptr;
    Element empty_{};
    std::int32_t size_ = 0;
    jboolean copied_ = JNI_FALSE;
    bool ok_ = false;
};

// A secret's bytes from a Java array (a keychain value, a text to seal), as Elements gives them.
// A copy the JVM made is wiped, with a call the compiler cannot drop, before it is released, so
// no freed block keeps the secret. Pinned elements are the Java array itself and stay as they
// are: the caller still owns them.
class SecretBytes {
public:
    SecretBytes(JNIEnv* env, jbyteArray array) noexcept : elements_(env, array) {}
    ~SecretBytes() {
        if (elements_.isCopy()) explicit_bzero(elements_.data(), std::size_t(elements_.size()));
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    bool ok() const { return elements_.ok(); }
    const std::uint8_t* data() { return reinterpret_cast<const std::uint8_t*>(elements_.data()); }
    std::int32_t size() const { return elements_.size(); }

private:
    Elements<jbyteArray> elements_;
};

// Single out-values: true when the array has an element 0 to hold the value.
bool hasFirst(JNIEnv* env, jarray array);
// Copies the value into element 0 when there is one.
void setFirst(JNIEnv* env, jlongArray array, jlong value);
void setFirst(JNIEnv* env, jintArray array, jint value);

// A Java string from UTF-8 bytes (ill-formed bytes become U+FFFD); null with the JVM's exception
// pending when it cannot be made.
jstring newString(JNIEnv* env, std::string_view utf8) noexcept;
jstring newString(JNIEnv* env, const std::optional<std::string>& utf8) noexcept;
// A Java byte array holding the bytes; null with the JVM's exception pending when it cannot be
// made.
jbyteArray newByteArray(JNIEnv* env, const void* bytes, std::size_t size) noexcept;

// Size-negotiated string over fetch(buffer, capacity) (see negotiateText).
template <typename Fetch>
jstring negotiatedString(JNIEnv* env, std::int32_t firstSize, Fetch&& fetch,
                         bool minusOneFails = false) noexcept {
    try {
        return newString(env, negotiateText(firstSize, fetch, minusOneFails));
    } catch (...) {
        return nullptr;
    }
}

// Library-allocated results: the bytes or text are copied into a Java value and the library's
// buffer released at once through the area's free function; a null buffer gives null.
template <typename Free>
jbyteArray adoptBytes(JNIEnv* env, void* bytes, std::size_t size, Free&& free) noexcept {
    if (bytes == nullptr) return nullptr;
    jbyteArray array = newByteArray(env, bytes, size);
    free(bytes);
    return array;
}

template <typename Free>
jstring adoptText(JNIEnv* env, char* text, Free&& free) noexcept {
    if (text == nullptr) return nullptr;
    jstring string = newString(env, std::string_view(text));
    free(text);
    return string;
}

}  // namespace tessel::jni
