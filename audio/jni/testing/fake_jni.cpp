/*
 * Backs a JNIEnv with this object: the constructor fills a function table with static functions,
 * and each of them finds the one live FakeJni through a file-level pointer, because a JNI call
 * carries only the JNIEnv. Java objects are entries of a deque, and a handle is an entry's
 * address. Calls that JNI forbids while an exception is pending pass through entered, which logs
 * them once newByteArray has left an OutOfMemoryError pending. Element copies are malloc'ed here,
 * then logged and freed at release.
 */
#include "audio/jni/testing/fake_jni.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace tessel::jni::testing {

// One shape for every kind of Java object: only the member that the creating function fills is
// used, and length holds that member's size for GetArrayLength.
struct FakeJni::Object {
    std::u16string text;
    std::vector<std::uint8_t> bytes;
    std::vector<jint> ints;
    std::size_t length = 0;  // of whichever the object is
};

namespace {
FakeJni* instance = nullptr;
}  // namespace

FakeJni::FakeJni(Elements elements) : elements_(elements) {
    if (instance != nullptr) std::abort();  // one at a time
    instance = this;
    functions_.GetStringLength = getStringLength;
    functions_.GetStringRegion = getStringRegion;
    functions_.ExceptionCheck = exceptionCheck;
    functions_.GetArrayLength = getArrayLength;
    functions_.GetByteArrayElements = getByteArrayElements;
    functions_.ReleaseByteArrayElements = releaseByteArrayElements;
    functions_.NewByteArray = newByteArray;
    functions_.SetByteArrayRegion = setByteArrayRegion;
    functions_.SetIntArrayRegion = setIntArrayRegion;
    // env_ points at this object's own table, so a copy would call through another object's
    // members; copying is deleted for that reason.
    env_.functions = &functions_;
}

FakeJni::~FakeJni() {
    instance = nullptr;
}

FakeJni& FakeJni::current() {
    return *instance;
}

FakeJni::Object& FakeJni::object(jobject handle) {
    // Valid only for handles made by string, bytes, ints or newByteArray of the live instance.
    return *reinterpret_cast<Object*>(handle);
}

void FakeJni::entered(const char* function) {
    // Once set, pending_ is never cleared here, so each later forbidden call is logged by name.
    if (pending_) forbidden_.emplace_back(function);
}

jstring FakeJni::string(std::u16string_view text) {
    // A deque keeps the addresses of earlier entries when one is added, so handles already given
    // out stay valid.
    Object& made = objects_.emplace_back();
    made.text = text;
    made.length = text.size();
    return reinterpret_cast<jstring>(&made);
}

jbyteArray FakeJni::bytes(const std::vector<std::uint8_t>& values) {
    Object& made = objects_.emplace_back();
    made.bytes = values;
    made.length = values.size();
    return reinterpret_cast<jbyteArray>(&made);
}

jintArray FakeJni::ints(std::size_t count, jint fill) {
    Object& made = objects_.emplace_back();
    made.ints.assign(count, fill);
    made.length = count;
    return reinterpret_cast<jintArray>(&made);
}

std::vector<std::uint8_t> FakeJni::bytesOf(jbyteArray array) const {
    return object(array).bytes;
}

std::vector<jint> FakeJni::intsOf(jintArray array) const {
    return object(array).ints;
}

jsize JNICALL FakeJni::getStringLength(JNIEnv*, jstring string) {
    current().entered("GetStringLength");
    return jsize(object(string).text.size());
}

void JNICALL FakeJni::getStringRegion(JNIEnv*, jstring string, jsize start, jsize length,
                                      jchar* out) {
    current().entered("GetStringRegion");
    const std::u16string& text = object(string).text;
    std::copy_n(text.begin() + start, length, reinterpret_cast<char16_t*>(out));
}

jboolean JNICALL FakeJni::exceptionCheck(JNIEnv*) {
    // Does not pass through entered, because ExceptionCheck is a call that JNI allows while an
    // exception is pending.
    return current().pending_ ? JNI_TRUE : JNI_FALSE;
}

jsize JNICALL FakeJni::getArrayLength(JNIEnv*, jarray array) {
    current().entered("GetArrayLength");
    return jsize(object(array).length);
}

jbyte* JNICALL FakeJni::getByteArrayElements(JNIEnv*, jbyteArray array, jboolean* isCopy) {
    FakeJni& jni = current();
    jni.entered("GetByteArrayElements");
    std::vector<std::uint8_t>& bytes = object(array).bytes;
    const bool copied = jni.elements_ == Elements::copied;
    if (isCopy != nullptr) *isCopy = copied ? JNI_TRUE : JNI_FALSE;
    if (!copied) return reinterpret_cast<jbyte*>(bytes.data());
    // At least one byte, so even an empty array gets a non-null copy that release can tell apart
    // from the vector's own data pointer.
    auto* copy = static_cast<jbyte*>(std::malloc(std::max<std::size_t>(bytes.size(), 1)));
    std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
}

// Allowed while an exception is pending, as every release function is.
void JNICALL FakeJni::releaseByteArrayElements(JNIEnv*, jbyteArray array, jbyte* elements,
                                               jint mode) {
    FakeJni& jni = current();
    std::vector<std::uint8_t>& bytes = object(array).bytes;
    // Pinned elements are the array itself, so there is nothing to record, copy back or free.
    if (reinterpret_cast<std::uint8_t*>(elements) == bytes.data()) return;  // pinned
    const auto* copy = reinterpret_cast<const std::uint8_t*>(elements);
    // Logged before any write-back, so the log shows what the native left in the copy.
    jni.released_.emplace_back(copy, copy + bytes.size());
    // JNI_ABORT discards the copy's changes; mode 0 and JNI_COMMIT write them back, and JNI_COMMIT
    // also keeps the copy alive for further use.
    if (mode != JNI_ABORT) std::memcpy(bytes.data(), copy, bytes.size());
    if (mode != JNI_COMMIT) std::free(elements);
}

jbyteArray JNICALL FakeJni::newByteArray(JNIEnv*, jsize length) {
    FakeJni& jni = current();
    jni.entered("NewByteArray");
    // exchange reads and clears the flag, so one failNextArray fails exactly one allocation.
    if (std::exchange(jni.failNextArray_, false)) {
        jni.pending_ = true;  // java.lang.OutOfMemoryError
        return nullptr;
    }
    return jni.bytes(std::vector<std::uint8_t>(std::size_t(length)));
}

void JNICALL FakeJni::setByteArrayRegion(JNIEnv*, jbyteArray array, jsize start, jsize length,
                                         const jbyte* values) {
    current().entered("SetByteArrayRegion");
    std::memcpy(object(array).bytes.data() + start, values, std::size_t(length));
}

void JNICALL FakeJni::setIntArrayRegion(JNIEnv*, jintArray array, jsize start, jsize length,
                                        const jint* values) {
    current().entered("SetIntArrayRegion");
    std::copy_n(values, length, object(array).ints.begin() + start);
}

}  // namespace tessel::jni::testing
