/*
 * Drives syncEntitled through the security control hooks. Each test resets the signature, then may
 * make task creation fail or override the two entitlements, and checks the answer. The table
 * covers exact matching, extra entries, missing values and values of the wrong shape.
 */
#include "audio/sync/entitlement.h"

#include <gtest/gtest.h>

#include "platform/security/control.h"

namespace tessel::sync {
namespace {

namespace control = security::control;
using security::PlistArray;
using security::PlistValue;

constexpr const char* kServices = "com.apple.developer.icloud-services";
constexpr const char* kContainers = "com.apple.developer.icloud-container-identifiers";

class EntitlementTest : public ::testing::Test {
protected:
    // Resetting both before and after keeps overrides from one test, such as a failed task
    // creation, out of the next.
    void SetUp() override { control::resetSignature(); }
    void TearDown() override { control::resetSignature(); }
};

TEST_F(EntitlementTest, TheAppsSignatureIsEntitled) {
    // The default signature holds both required entries.
    EXPECT_TRUE(syncEntitled());
}

TEST_F(EntitlementTest, NoTaskMeansNotEntitled) {
    control::failTaskCreation(true);
    EXPECT_FALSE(syncEntitled());
}

TEST_F(EntitlementTest, BothListsMustNameTheServiceAndTheContainerExactly) {
    // A boolean ahead of "CloudKit" makes the whole services list count as empty.
    const PlistValue mixed{PlistArray{PlistValue{true}, PlistValue{"CloudKit"}}};
    struct Case {
        const char* what;
        std::optional<PlistValue> services;
        std::optional<PlistValue> containers;
        bool entitled;
    } cases[] = {
        {"other entries beside ours", control::strings({"CloudDocuments", "CloudKit"}),
         control::strings({"iCloud.other", "iCloud.com.quorvane.tessel"}), true},
        {"no services", std::nullopt, control::strings({"iCloud.com.quorvane.tessel"}), false},
        {"no containers", control::strings({"CloudKit"}), std::nullopt, false},
        {"services as one text", PlistValue{"CloudKit"},
         control::strings({"iCloud.com.quorvane.tessel"}), false},
        {"services with a non-text entry", mixed, control::strings({"iCloud.com.quorvane.tessel"}),
         false},
        {"service in other case", control::strings({"cloudkit"}),
         control::strings({"iCloud.com.quorvane.tessel"}), false},
        {"another container", control::strings({"CloudKit"}),
         control::strings({"iCloud.com.quorvane.tessel.beta"}), false},
        {"containers as a boolean", control::strings({"CloudKit"}), PlistValue{true}, false},
        {"empty lists", control::strings({}), control::strings({}), false},
    };
    // Both entitlements are set in every row, so nothing carries over from the previous case;
    // nullopt is the row's missing entitlement.
    for (const auto& c : cases) {
        control::setEntitlement(kServices, c.services);
        control::setEntitlement(kContainers, c.containers);
        EXPECT_EQ(syncEntitled(), c.entitled) << c.what;
    }
}

}  // namespace
}  // namespace tessel::sync
