// The sealing natives, called through a pretend JVM: what they leave in the JVM's memory and in
// which order they make their JNI calls.
#include <gtest/gtest.h>

#include <vector>

#include "audio/desktop/sealing/c_interface.h"
#include "audio/jni/testing/fake_jni.h"
#include "com_quorvane_tessel_core_secrets_mac_KeychainNative.h"
#include "platform/localauthentication/control.h"
#include "platform/security/control.h"

namespace {

using tessel::jni::testing::FakeJni;
using Bytes = std::vector<std::uint8_t>;
namespace la = localauthentication::control;

// Bytes sealed to a key are 81 bytes longer: its ephemeral public point and the GCM tag.
constexpr std::size_t kSealingOverhead = 81;

class TouchNativeTest : public ::testing::Test {
protected:
    void SetUp() override {
        security::control::reset();
        la::reset();
        la::setBiometryEnrolled(true);
        ASSERT_EQ(nb_touch_create("tag"), 0);
    }
    void TearDown() override {
        security::control::reset();
        la::reset();
    }
};

// The plain text's copy is wiped before the JVM frees it; an array the JVM pinned is the
// caller's and keeps its bytes. What was sealed opens to the plain text.
TEST_F(TouchNativeTest, SealingLeavesNoCopyOfThePlainTextInTheJvmsMemory) {
    const Bytes plain = {'p', 'i', 'n', ' ', '1', '2', '3', '4'};
    for (const auto elements : {FakeJni::Elements::copied, FakeJni::Elements::pinned}) {
        const bool copied = elements == FakeJni::Elements::copied;
        SCOPED_TRACE(copied ? "copied" : "pinned");
        FakeJni jni(elements);
        jbyteArray array = jni.bytes(plain);
        jintArray status = jni.ints(1, 99);
        jbyteArray sealed = Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_touchSeal(
            jni.env(), nullptr, jni.string(u"tag"), array, status);
        ASSERT_NE(sealed, nullptr);
        EXPECT_EQ(jni.intsOf(status), std::vector<jint>{0});
        EXPECT_EQ(jni.releasedCopies(),
                  copied ? std::vector<Bytes>{Bytes(plain.size(), 0)} : std::vector<Bytes>{});
        EXPECT_EQ(jni.bytesOf(array), plain);

        const Bytes blob = jni.bytesOf(sealed);
        ASSERT_EQ(blob.size(), plain.size() + kSealingOverhead);
        Bytes opened(64);
        std::int32_t length = 0;
        la::answerPrompt(localauthentication::PromptAnswer::approved);  // the prompt never waits
        ASSERT_EQ(nb_touch_open("tag", "r", blob.data(), std::int32_t(blob.size()), opened.data(),
                                std::int32_t(opened.size()), &length),
                  0);
        opened.resize(std::size_t(length));
        EXPECT_EQ(opened, plain);
    }
}

// A result the JVM cannot hold: the status was stored before the array was asked for, and no
// JNI call follows the OutOfMemoryError, which the caller receives.
TEST_F(TouchNativeTest, AResultTheJvmCannotHoldMakesNoCallAfterTheOutOfMemoryError) {
    FakeJni jni;
    jintArray status = jni.ints(1, 99);
    jni.failNextArray();
    EXPECT_EQ(Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_touchSeal(
                  jni.env(), nullptr, jni.string(u"tag"), jni.bytes({1, 2, 3}), status),
              nullptr);
    EXPECT_TRUE(jni.exceptionPending());
    EXPECT_EQ(jni.callsWithExceptionPending(), std::vector<std::string>{});
    EXPECT_EQ(jni.intsOf(status), std::vector<jint>{0});
}

}  // namespace
