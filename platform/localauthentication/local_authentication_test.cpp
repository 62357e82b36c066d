/*
 * Tests the simulated biometry through the public functions and the control hooks. The tests cover
 * when biometry can be evaluated and how enrolled sets are named, prompts blocking until answered,
 * queued answers being used in order, reasons being recorded, and a reset cancelling a waiting
 * prompt. Because the state is process-wide, the fixture resets it before and after each test so
 * no answers or reasons carry over.
 */
#include "platform/localauthentication/local_authentication.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/localauthentication/control.h"

namespace localauthentication {
namespace {

using namespace std::chrono_literals;

class LocalAuthenticationTest : public ::testing::Test {
protected:
    void SetUp() override { control::reset(); }
    void TearDown() override { control::reset(); }
};

TEST_F(LocalAuthenticationTest, BiometryIsThereOnlyOnceEnrolledAndEachSetHasItsOwnName) {
    LAContext context;
    // Preset to a different code, so the check shows that canEvaluatePolicy wrote the error.
    LAError error{LAErrorCode::authenticationFailed};
    EXPECT_FALSE(
        context.canEvaluatePolicy(LAPolicy::deviceOwnerAuthenticationWithBiometrics, &error));
    EXPECT_EQ(error.code, LAErrorCode::biometryNotAvailable);
    EXPECT_EQ(enrolledBiometrySet(), std::nullopt);

    control::setBiometryEnrolled(true);
    EXPECT_TRUE(
        context.canEvaluatePolicy(LAPolicy::deviceOwnerAuthenticationWithBiometrics, nullptr));
    const auto first = enrolledBiometrySet();
    control::changeEnrolledSet();
    EXPECT_NE(enrolledBiometrySet(), first);
    control::setBiometryEnrolled(false);
    control::setBiometryEnrolled(true);
    EXPECT_NE(enrolledBiometrySet(), first);  // a set once removed is never named again
}

TEST_F(LocalAuthenticationTest, APromptWaitsForItsAnswerAndRecordsItsReason) {
    control::setBiometryEnrolled(true);
    // Runs on its own thread because the prompt blocks until it is answered.
    auto prompt = std::async(std::launch::async, [] { return presentBiometricPrompt("why"); });
    // Waits until the prompt is inside its wait, so the time-out check below tests blocking and
    // not thread start-up.
    ASSERT_TRUE(control::waitForWaitingPrompt(10s));
    // The prompt has not returned with no answer queued.
    EXPECT_EQ(prompt.wait_for(50ms), std::future_status::timeout);
    control::answerPrompt(PromptAnswer::noMatch);
    EXPECT_EQ(prompt.get(), PromptAnswer::noMatch);

    // Answers queued in advance let the next two prompts return at once, on this thread, in queue
    // order.
    control::answerPrompt(PromptAnswer::approved);
    control::answerPrompt(PromptAnswer::cancelled);
    EXPECT_EQ(presentBiometricPrompt("second"), PromptAnswer::approved);
    EXPECT_EQ(presentBiometricPrompt("third"), PromptAnswer::cancelled);
    // All three reasons come back oldest first, including the one from the other thread.
    EXPECT_EQ(control::takeReasons(), (std::vector<std::string>{"why", "second", "third"}));
}

TEST_F(LocalAuthenticationTest, AResetCancelsAWaitingPrompt) {
    control::setBiometryEnrolled(true);
    auto prompt = std::async(std::launch::async, [] { return presentBiometricPrompt("r"); });
    ASSERT_TRUE(control::waitForWaitingPrompt(10s));
    // The reset advances the generation, so the blocked prompt returns cancelled without an
    // answer.
    control::reset();
    EXPECT_EQ(prompt.get(), PromptAnswer::cancelled);
}

}  // namespace
}  // namespace localauthentication
