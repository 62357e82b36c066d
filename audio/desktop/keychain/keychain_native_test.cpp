// The natives of the keychain items, called through a pretend JVM: what they leave in the JVM's
// memory and in which order they make their JNI calls.
#include <gtest/gtest.h>

#include <vector>

#include "audio/desktop/keychain/c_interface.h"
#include "audio/jni/testing/fake_jni.h"
#include "com_quorvane_tessel_core_secrets_mac_KeychainNative.h"
#include "platform/security/control.h"

namespace tessel::keychain {
namespace {

using jni::testing::FakeJni;
using Bytes = std::vector<std::uint8_t>;

class KeychainNativeTest : public ::testing::Test {
protected:
    void SetUp() override { security::control::reset(); }
    void TearDown() override { security::control::reset(); }

    static Bytes stored(const char* account, bool device) {
        Bytes buffer(64);
        std::int32_t length = 0;
        const std::int32_t status = (device ? nb_keychain_device_get : nb_keychain_get)(
            "svc", account, buffer.data(), std::int32_t(buffer.size()), &length);
        EXPECT_EQ(status, 0);
        buffer.resize(status == 0 ? std::size_t(length) : 0);
        return buffer;
    }
};

// The stores' copies of the secret are wiped before the JVM frees them; an array the JVM
// pinned is the caller's and keeps the secret.
TEST_F(KeychainNativeTest, StoringLeavesNoCopyOfTheSecretInTheJvmsMemory) {
    const Bytes secret = {'h', 'u', 'n', 't', 'e', 'r', '2'};
    for (const auto elements : {FakeJni::Elements::copied, FakeJni::Elements::pinned}) {
        for (const bool device : {false, true}) {
            const bool copied = elements == FakeJni::Elements::copied;
            SCOPED_TRACE(std::string(copied ? "copied" : "pinned") + (device ? " device" : ""));
            FakeJni jni(elements);
            jbyteArray data = jni.bytes(secret);
            const jint status =
                device ? Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_setDevice(
                             jni.env(), nullptr, jni.string(u"svc"), jni.string(u"acct"), data,
                             jni.ints(1, -1))
                       : Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_set(
                             jni.env(), nullptr, jni.string(u"svc"), jni.string(u"acct"), data);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(stored("acct", device), secret);
            EXPECT_EQ(jni.releasedCopies(),
                      copied ? std::vector<Bytes>{Bytes(secret.size(), 0)} : std::vector<Bytes>{});
            EXPECT_EQ(jni.bytesOf(data), secret);
        }
    }
}

// A value the JVM cannot hold: the status was stored before the array was asked for, and no JNI
// call follows the OutOfMemoryError, which the caller receives.
TEST_F(KeychainNativeTest, AValueTheJvmCannotHoldMakesNoCallAfterTheOutOfMemoryError) {
    using Get = jbyteArray (*)(JNIEnv*, jclass, jstring, jstring, jintArray);
    const struct {
        const char* what;
        Get get;
        bool device;
    } natives[] = {
        {"get", Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_get, false},
        {"getDevice", Java_com_quorvane_tessel_core_secrets_mac_KeychainNative_getDevice, true},
    };
    const Bytes value(5000, 0x42);  // larger than the first buffer: two fetches
    std::int32_t where = -1;
    ASSERT_EQ(nb_keychain_set("svc", "acct", value.data(), std::int32_t(value.size())), 0);
    ASSERT_EQ(
        nb_keychain_device_set("svc", "acct", value.data(), std::int32_t(value.size()), &where), 0);
    for (const auto& native : natives) {
        SCOPED_TRACE(native.what);
        {
            FakeJni jni;
            jintArray status = jni.ints(1, 99);
            jbyteArray got =
                native.get(jni.env(), nullptr, jni.string(u"svc"), jni.string(u"acct"), status);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(jni.bytesOf(got), value);
            EXPECT_EQ(jni.intsOf(status), std::vector<jint>{0});
        }
        FakeJni jni;
        jintArray status = jni.ints(1, 99);
        jni.failNextArray();
        EXPECT_EQ(native.get(jni.env(), nullptr, jni.string(u"svc"), jni.string(u"acct"), status),
                  nullptr);
        EXPECT_TRUE(jni.exceptionPending());
        EXPECT_EQ(jni.callsWithExceptionPending(), std::vector<std::string>{});
        EXPECT_EQ(jni.intsOf(status), std::vector<jint>{0});
    }
}

}  // namespace
}  // namespace tessel::keychain
