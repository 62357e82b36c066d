#pragma once
// A pretend JVM for unit tests of natives: a JNIEnv whose strings and arrays live in this
// object, which records what a native did with them. It serves the calls the natives of the
// keychain and sealing areas make; any other call crashes the test.
//
// Like a real JVM it may hand array elements out as copies (freed at release) or pin the array
// itself, and it can fail the next array allocation, leaving an OutOfMemoryError pending. Every
// JNI call that the JNI rules forbid while an exception is pending is recorded.
//
// One instance at a time, used from one thread.

#include <jni.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::jni::testing {

class FakeJni {
public:
    enum class Elements { copied, pinned };

    explicit FakeJni(Elements elements = Elements::copied);
    ~FakeJni();
    FakeJni(const FakeJni&) = delete;
    FakeJni& operator=(const FakeJni&) = delete;

    JNIEnv* env() { return &env_; }

    // New Java objects, alive as long as this object.
    jstring string(std::u16string_view text);
    jbyteArray bytes(const std::vector<std::uint8_t>& values);
    jintArray ints(std::size_t count, jint fill);

    // A Java array's current contents.
    std::vector<std::uint8_t> bytesOf(jbyteArray array) const;
    std::vector<jint> intsOf(jintArray array) const;

    // The next NewByteArray answers null and leaves an OutOfMemoryError pending.
    void failNextArray() { failNextArray_ = true; }
    bool exceptionPending() const { return pending_; }
    // The JNI functions called while an exception was pending, by name, oldest first.
    const std::vector<std::string>& callsWithExceptionPending() const { return forbidden_; }
    // What each copy of array elements held at the moment it was released, oldest first.
    const std::vector<std::vector<std::uint8_t>>& releasedCopies() const { return released_; }

private:
    struct Object;
    static FakeJni& current();
    static Object& object(jobject handle);
    // Records a call the rules forbid while an exception is pending.
    void entered(const char* function);

    static jsize JNICALL getStringLength(JNIEnv*, jstring);
    static void JNICALL getStringRegion(JNIEnv*, jstring, jsize, jsize, jchar*);
    static jboolean JNICALL exceptionCheck(JNIEnv*);
    static jsize JNICALL getArrayLength(JNIEnv*, jarray);
    static jbyte* JNICALL getByteArrayElements(JNIEnv*, jbyteArray, jboolean*);
    static void JNICALL releaseByteArrayElements(JNIEnv*, jbyteArray, jbyte*, jint);
    static jbyteArray JNICALL newByteArray(JNIEnv*, jsize);
    static void JNICALL setByteArrayRegion(JNIEnv*, jbyteArray, jsize, jsize, const jbyte*);
    static void JNICALL setIntArrayRegion(JNIEnv*, jintArray, jsize, jsize, const jint*);

    JNINativeInterface_ functions_{};
    JNIEnv env_{};
    Elements elements_;
    std::deque<Object> objects_;
    bool failNextArray_ = false;
    bool pending_ = false;
    std::vector<std::string> forbidden_;
    std::vector<std::vector<std::uint8_t>> released_;
};

}  // namespace tessel::jni::testing
