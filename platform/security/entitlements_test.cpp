/*
 * Checks the default signature, then that setEntitlement can remove and add entitlements, that
 * failTaskCreation makes task creation return null, and that resetSignature brings all of it back.
 * The signature is shared across the process, so each test leaves it reset.
 */
#include "platform/security/entitlements.h"

#include <gtest/gtest.h>

#include "platform/security/control.h"

namespace security {
namespace {

class EntitlementsTest : public ::testing::Test {
protected:
    // Resets even after a failed assertion, so a later test never inherits a changed signature or
    // failing task creation.
    void TearDown() override { control::resetSignature(); }
};

TEST_F(EntitlementsTest, TheProcessIsSignedAsTheAppUntilATestChangesIt) {
    auto task = SecTaskCreateFromSelf();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(SecTaskCopyValueForEntitlement(*task, "com.apple.developer.icloud-services"),
              control::strings({"CloudKit"}));
    EXPECT_EQ(
        SecTaskCopyValueForEntitlement(*task, "com.apple.developer.icloud-container-identifiers"),
        control::strings({"iCloud.com.quorvane.tessel"}));
    EXPECT_EQ(SecTaskCopyValueForEntitlement(*task, kKeychainAccessGroups),
              control::strings({"com.quorvane.tessel"}));
    EXPECT_EQ(SecTaskCopyValueForEntitlement(*task, "com.apple.security.app-sandbox"),
              std::nullopt);

    control::setEntitlement("com.apple.developer.icloud-services", std::nullopt);
    // Any property-list shape may be stored, here a boolean under a name the default signature
    // lacks.
    control::setEntitlement("x", PlistValue{true});
    EXPECT_EQ(SecTaskCopyValueForEntitlement(*task, "com.apple.developer.icloud-services"),
              std::nullopt);
    EXPECT_EQ(SecTaskCopyValueForEntitlement(*task, "x"), PlistValue{true});
    control::failTaskCreation(true);
    EXPECT_EQ(SecTaskCreateFromSelf(), nullptr);

    control::resetSignature();
    EXPECT_NE(SecTaskCreateFromSelf(), nullptr);
    // The task made before the reset sees the restored value, since look-ups read the current
    // signature rather than a snapshot.
    EXPECT_EQ(SecTaskCopyValueForEntitlement(*task, "com.apple.developer.icloud-services"),
              control::strings({"CloudKit"}));
}

}  // namespace
}  // namespace security
