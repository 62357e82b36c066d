#include "audio/jni/jni_kit.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/jni/testing/fake_jni.h"

namespace tessel::jni {
namespace {

using testing::FakeJni;
using Bytes = std::vector<std::uint8_t>;

// A secret read from a Java array leaves no copy of itself behind: the JVM's copy is wiped
// before it is released. Elements the JVM pinned are the caller's own array and keep their
// bytes.
TEST(SecretBytesTest, ACopyIsWipedBeforeItIsReleasedAndPinnedElementsAreLeftAlone) {
    const Bytes secret = {'s', 'e', 'c', 'r', 'e', 't'};
    for (const auto elements : {FakeJni::Elements::copied, FakeJni::Elements::pinned}) {
        const bool copied = elements == FakeJni::Elements::copied;
        SCOPED_TRACE(copied ? "copied" : "pinned");
        FakeJni jni(elements);
        jbyteArray array = jni.bytes(secret);
        {
            SecretBytes bytes(jni.env(), array);
            ASSERT_TRUE(bytes.ok());
            ASSERT_EQ(bytes.size(), 6);
            EXPECT_EQ(Bytes(bytes.data(), bytes.data() + bytes.size()), secret);
        }
        EXPECT_EQ(jni.releasedCopies(),
                  copied ? std::vector<Bytes>{Bytes(6, 0)} : std::vector<Bytes>{});
        EXPECT_EQ(jni.bytesOf(array), secret);
    }
}

}  // namespace
}  // namespace tessel::jni
