#include "platform/foundationmodels/language_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/foundation/process_info_control.h"
#include "platform/foundation/tasks.h"
#include "platform/foundationmodels/control.h"

namespace foundationmodels {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 30s;  // bounds every wait; never reached when the stand-in works

class LanguageModelTest : public ::testing::Test {
protected:
    void SetUp() override { foundation::control::setOperatingSystemVersion({26, 0, 0}); }
    void TearDown() override {
        control::reset();
        foundation::waitForDetached();
        foundation::control::resetProcessInfo();
    }

    static ResponseStream request(const std::string& prompt, std::optional<std::int32_t> limit) {
        LanguageModelSession session(SystemLanguageModel::defaultModel(), "be brief");
        return session.streamResponse(prompt, {limit});
    }
};

TEST_F(LanguageModelTest, TheFrameworkAndTheContextSizeExistOnlyFromTheirVersions) {
    foundation::control::setOperatingSystemVersion({15, 0, 0});
    EXPECT_THROW(SystemLanguageModel::defaultModel(), FrameworkUnavailable);

    foundation::control::setOperatingSystemVersion({26, 3, 0});
    SystemLanguageModel& model = SystemLanguageModel::defaultModel();
    EXPECT_FALSE(model.availability().available);
    EXPECT_EQ(model.availability().reason, UnavailableReason::deviceNotEligible);
    EXPECT_THROW(model.contextSize(), FrameworkUnavailable);

    foundation::control::setOperatingSystemVersion({26, 4, 0});
    EXPECT_EQ(model.contextSize(), control::kDefaultContextSize);
    control::setContextSize(std::int64_t{1} << 40);
    control::setAvailability({false, UnavailableReason::modelNotReady});
    EXPECT_EQ(model.contextSize(), std::int64_t{1} << 40);
    EXPECT_EQ(model.availability().reason, UnavailableReason::modelNotReady);
}

TEST_F(LanguageModelTest, WithoutAModelARequestFailsAndIsRecorded) {
    ResponseStream stream = request("hello", 12);
    try {
        stream.next();
        ADD_FAILURE() << "no model, yet a snapshot";
    } catch (const GenerationError& error) {
        EXPECT_EQ(error.kind(), GenerationError::Kind::assetsUnavailable);
        EXPECT_FALSE(error.localizedDescription().empty());
    }
    EXPECT_EQ(stream.next(), std::nullopt);  // after the error
    const auto sessions = control::sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].instructions, "be brief");
    EXPECT_EQ(sessions[0].prompt, "hello");
    EXPECT_EQ(sessions[0].maximumResponseTokens, 12);
    EXPECT_TRUE(sessions[0].ended);
}

TEST_F(LanguageModelTest, ScriptedRepliesEndWithTheirFailure) {
    control::installScriptedModel(
        {{{"A"}, {"AB"}}, control::ScriptedFailure{GenerationError::Kind::refusal, "no"}});
    ResponseStream refused = request("p", std::nullopt);
    EXPECT_EQ(refused.next()->content, "A");
    EXPECT_EQ(refused.next()->content, "AB");
    try {
        refused.next();
        ADD_FAILURE() << "the scripted failure was not thrown";
    } catch (const GenerationError& error) {
        EXPECT_EQ(error.kind(), GenerationError::Kind::refusal);
        EXPECT_EQ(error.localizedDescription(), "no");
    }

    control::installScriptedModel({{}, control::ScriptedFailure{std::nullopt, "disk on fire"}});
    ResponseStream other = request("p", std::nullopt);
    try {
        other.next();
        ADD_FAILURE() << "the scripted failure was not thrown";
    } catch (const GenerationError&) {
        ADD_FAILURE() << "another error type was asked for";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "disk on fire");
    }

    control::installScriptedModel({{{"done"}}, std::nullopt});
    ResponseStream finished = request("p", std::nullopt);
    EXPECT_EQ(finished.next()->content, "done");
    EXPECT_EQ(finished.next(), std::nullopt);
    EXPECT_EQ(control::sessions().back().snapshotsDelivered, 1u);
    EXPECT_TRUE(control::sessions().back().ended);
}

TEST_F(LanguageModelTest, AGatedSnapshotWaitsForAPassOrTheReadersCancellation) {
    control::installScriptedModel({{{"one"}, {"two", true}, {"three", true}}, std::nullopt});
    std::atomic<int> delivered = 0;
    auto read = [&delivered] {
        ResponseStream stream = request("p", std::nullopt);
        while (stream.next()) ++delivered;
    };

    foundation::detach(read);
    ASSERT_TRUE(control::waitForGateArrivals(1, kPatience));
    EXPECT_EQ(delivered, 1);
    control::openGate();
    ASSERT_TRUE(control::waitForGateArrivals(2, kPatience));  // now before "three"
    EXPECT_EQ(delivered, 2);
    control::openGate();
    foundation::waitForDetached();
    EXPECT_EQ(delivered, 3);
    EXPECT_TRUE(control::sessions().back().ended);

    // A cancelled reader passes its gates without waiting.
    delivered = 0;
    foundation::DetachedTask task = foundation::detach(read);
    ASSERT_TRUE(control::waitForGateArrivals(3, kPatience));
    task.cancel();
    foundation::waitForDetached();
    EXPECT_EQ(delivered, 3);

    // A pass given ahead lets one gated snapshot through; a reset releases the next gate.
    delivered = 0;
    control::openGate();
    foundation::detach(read);
    ASSERT_TRUE(control::waitForGateArrivals(6, kPatience));
    EXPECT_EQ(delivered, 2);
    control::reset();
    foundation::waitForDetached();
    EXPECT_EQ(delivered, 3);
    EXPECT_TRUE(control::sessions().empty());
}

TEST_F(LanguageModelTest, ARefusingModelTurnsAwayRequestsWhileAnotherStreamIsOpen) {
    control::installScriptedModel({{{"x"}}, std::nullopt, true});
    auto first = std::make_optional(request("first", std::nullopt));
    ResponseStream second = request("second", std::nullopt);
    try {
        second.next();
        ADD_FAILURE() << "a concurrent request was served";
    } catch (const GenerationError& error) {
        EXPECT_EQ(error.kind(), GenerationError::Kind::concurrentRequests);
    }
    first.reset();  // abandoned: no longer open
    ResponseStream third = request("third", std::nullopt);
    EXPECT_EQ(third.next()->content, "x");

    const auto sessions = control::sessions();
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_FALSE(sessions[0].refused);
    EXPECT_FALSE(sessions[0].ended);
    EXPECT_TRUE(sessions[1].refused);
    EXPECT_FALSE(sessions[2].refused);
}

}  // namespace
}  // namespace foundationmodels
