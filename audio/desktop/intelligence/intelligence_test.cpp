/*
 * Tests the intelligence job API, reached through the nbAi functions and their C-named twins,
 * against a scripted model and an operating system version the tests set. A test starts jobs,
 * polls each one's JSON record of text, done, error and message, and releases it. The scripted
 * model delivers snapshots on detached tasks and can hold a stream at a gate until the test opens
 * it, so the tests can look at a record while its generation is paused. The fixture's teardown
 * frees held streams before joining the tasks, so no test leaves work running for the next one.
 */
#include "audio/desktop/intelligence/intelligence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "audio/desktop/intelligence/c_interface.h"
#include "platform/foundation/process_info_control.h"
#include "platform/foundation/testing/no_new_threads.h"
#include "platform/foundationmodels/control.h"

namespace tessel::intelligence {
namespace {

namespace fm = foundationmodels;
using namespace std::chrono_literals;
using Kind = fm::GenerationError::Kind;

constexpr auto kPatience = 30s;  // bounds every wait; never reached when the code works

// A missing record becomes JSON null; a record that is present is parsed, so malformed text fails
// the test with a parse exception.
nlohmann::json poll(std::int64_t handle) {
    const std::optional<std::string> record = nbAiPoll(handle);
    if (!record) return nullptr;
    return nlohmann::json::parse(*record);
}

nlohmann::json record(const std::string& text, bool done, int error, const std::string& message) {
    return {{"text", text}, {"done", done}, {"error", error}, {"message", message}};
}

// The record the tests expect for a handle that was never issued or is already released.
const nlohmann::json kUnknown = record("", true, 9, "unknown request");

// Polls until the job is done, at most kPatience.
nlohmann::json pollUntilDone(std::int64_t handle) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    nlohmann::json answer = poll(handle);
    // Stops at done or at the deadline; the last answer is returned either way, so a job that
    // never finishes shows up as a failed comparison rather than a hung test.
    while (!answer.value("done", false) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
        answer = poll(handle);
    }
    return answer;
}

class IntelligenceTest : public ::testing::Test {
protected:
    // Every test starts on version 26.0.0, so jobs reach the model unless a test sets another
    // version.
    void SetUp() override { foundation::control::setOperatingSystemVersion({26, 0, 0}); }
    void TearDown() override {
        fm::control::reset();  // lets any stream waiting at a gate go on
        // Joining the detached tasks only after the gates are freed keeps this wait from hanging
        // on a stream that is still held at a gate.
        foundation::waitForDetached();
        foundation::control::resetProcessInfo();
    }
};

TEST_F(IntelligenceTest, OnAnOlderSystemEveryJobFailsAtOnceAndTheModelIsNotTouched) {
    foundation::control::resetProcessInfo();  // this machine: older than macOS 26
    EXPECT_EQ(nbAiAvailability(), 4);
    EXPECT_EQ(nbAiContextSize(), 4096);

    // Handles start at 1 or above and grow by one with each start, even when the job fails at
    // once.
    const std::int64_t first = nbAiStart("instructions", "prompt", 100);
    const std::int64_t second = nbAiStart("instructions", "prompt", 100);
    EXPECT_GE(first, 1);
    EXPECT_EQ(second, first + 1);
    const nlohmann::json failed = record("", true, 6, "Apple Intelligence needs macOS 26");
    EXPECT_EQ(poll(first), failed);
    EXPECT_EQ(poll(first), failed);  // and again, until released
    nbAiRelease(first);
    EXPECT_EQ(poll(first), kUnknown);
    EXPECT_EQ(poll(second), failed);
    nbAiRelease(second);
    nbAiRelease(second);                            // unknown by now: nothing happens
    EXPECT_EQ(nbAiStart("i", "p", 0), second + 1);  // never reused
    // No session was ever opened, so the model was not asked at all.
    EXPECT_TRUE(fm::control::sessions().empty());
}

TEST_F(IntelligenceTest, AvailabilityFollowsTheModelsReason) {
    struct Case {
        fm::Availability availability;
        std::int32_t code;
    };
    // Available wins over any reason: the first case answers 0 although its reason is
    // deviceNotEligible. Code 4 is missing here because it is what the older system answers in the
    // test above.
    const Case cases[] = {
        {{true, fm::UnavailableReason::deviceNotEligible}, 0},
        {{false, fm::UnavailableReason::deviceNotEligible}, 1},
        {{false, fm::UnavailableReason::appleIntelligenceNotEnabled}, 2},
        {{false, fm::UnavailableReason::modelNotReady}, 3},
        {{false, fm::UnavailableReason::other}, 5},
    };
    for (const Case& c : cases) {
        fm::control::setAvailability(c.availability);
        EXPECT_EQ(nbAiAvailability(), c.code);
        // The C entry must give the same code as the C++ one.
        EXPECT_EQ(nb_ai_availability(), c.code);
    }
}

TEST_F(IntelligenceTest, ContextSizeIsFixedBefore26Point4ThenTheModelsClamped) {
    struct Case {
        foundation::NSOperatingSystemVersion version;
        std::int64_t modelSize;
        std::int32_t answer;
    };
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // Below 26.4 the answer is 4096 whatever the model reports. From 26.4 on, the model's 64-bit
    // size is clamped to the int32 range, so 2^40 and kMax + 1 give kMax, and -2^40 gives kMin.
    const Case cases[] = {
        {{26, 0, 0}, 8192, 4096},
        {{26, 3, 9}, 8192, 4096},
        {{26, 4, 0}, 8192, 8192},
        {{27, 0, 0}, std::int64_t{1} << 40, kMax},
        {{26, 4, 0}, std::int64_t{kMax} + 1, kMax},
        {{26, 4, 0}, kMax, kMax},
        {{26, 4, 0}, -(std::int64_t{1} << 40), kMin},
    };
    for (const Case& c : cases) {
        foundation::control::setOperatingSystemVersion(c.version);
        fm::control::setContextSize(c.modelSize);
        // Streaming the model size names the case that failed.
        EXPECT_EQ(nbAiContextSize(), c.answer) << c.modelSize;
    }
}

TEST_F(IntelligenceTest, SnapshotsReplaceTheTextAndAFinishedJobKeepsItsRecordUntilReleased) {
    fm::control::installScriptedModel(
        {{{"Once"}, {"Once upon"}, {"Once upon a time", true}}, std::nullopt});
    const std::int64_t handle = nbAiStart("Tell stories.", "A story", 50);
    EXPECT_FALSE(poll(handle)["done"]);  // registered before its task started

    // Once the stream is held at its gate, the record cannot change while it is checked.
    ASSERT_TRUE(fm::control::waitForGateArrivals(1, kPatience));
    // The text is the latest snapshot in full, not the snapshots joined together, and the job is
    // not yet done.
    EXPECT_EQ(poll(handle), record("Once upon", false, 0, ""));
    fm::control::openGate();
    const nlohmann::json finished = pollUntilDone(handle);
    EXPECT_EQ(finished, record("Once upon a time", true, 0, ""));
    // After its task has ended, the finished record still stays as it was until it is released.
    foundation::waitForDetached();
    EXPECT_EQ(poll(handle), finished);
    nbAiRelease(handle);
    EXPECT_EQ(poll(handle), kUnknown);

    const auto sessions = fm::control::sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].instructions, "Tell stories.");
    EXPECT_EQ(sessions[0].prompt, "A story");
    // Ended means the stream ran to its last snapshot.
    EXPECT_TRUE(sessions[0].ended);
}

TEST_F(IntelligenceTest, ATokenLimitBelowOneMeansNoLimit) {
    fm::control::installScriptedModel({{{"ok"}}, std::nullopt});
    // 0, -1 and the int32 minimum should reach the model as no limit at all, while 1 and 300 pass
    // through unchanged.
    const std::int32_t limits[] = {0, -1, std::numeric_limits<std::int32_t>::min(), 1, 300};
    for (std::int32_t limit : limits) nbAiStart("i", "p", limit);
    foundation::waitForDetached();
    // A multiset, because the detached tasks may open their sessions in any order.
    std::multiset<std::optional<std::int32_t>> received;
    for (const auto& session : fm::control::sessions()) {
        received.insert(session.maximumResponseTokens);
    }
    const std::multiset<std::optional<std::int32_t>> expected = {std::nullopt, std::nullopt,
                                                                 std::nullopt, 1, 300};
    EXPECT_EQ(received, expected);
}

TEST_F(IntelligenceTest, EveryGenerationErrorBecomesItsCodeWithItsDescription) {
    struct Case {
        std::optional<Kind> kind;  // none: an error of another type
        std::int32_t code;
    };
    // Several kinds share one code: guardrail and refusal give 2, rate limit and concurrent
    // requests give 3. Unsupported guides, decoding failures and errors of another type all fall
    // to 9.
    const Case cases[] = {
        {Kind::exceededContextWindowSize, 1},
        {Kind::guardrailViolation, 2},
        {Kind::refusal, 2},
        {Kind::rateLimited, 3},
        {Kind::concurrentRequests, 3},
        {Kind::unsupportedLanguageOrLocale, 4},
        {Kind::assetsUnavailable, 5},
        {Kind::unsupportedGuide, 9},
        {Kind::decodingFailure, 9},
        {std::nullopt, 9},
    };
    for (const Case& c : cases) {
        // The non-ASCII characters check that the description reaches the record byte for byte.
        const std::string description = "failure " + std::to_string(c.code) + " «ü»";
        fm::control::installScriptedModel(
            {{{"partial"}}, fm::control::ScriptedFailure{c.kind, description}});
        const std::int64_t handle = nbAiStart("i", "p", 0);
        // The partial reply stays beside the error.
        EXPECT_EQ(pollUntilDone(handle), record("partial", true, c.code, description))
            << description;
        nbAiRelease(handle);
    }
}

TEST_F(IntelligenceTest, ARefusedConcurrentRequestFailsWithCode3) {
    // The third member set, one request is allowed at a time, so a second request while a stream
    // is open is refused, as the test's name says.
    fm::control::installScriptedModel({{{"first", true}}, std::nullopt, true});
    const std::int64_t first = nbAiStart("i", "p", 0);
    ASSERT_TRUE(fm::control::waitForGateArrivals(1, kPatience));  // its stream is open
    const std::int64_t second = nbAiStart("i", "p", 0);
    const nlohmann::json refused = pollUntilDone(second);
    // 3 matches the code that a concurrentRequests error gets in the mapping test above.
    EXPECT_EQ(refused["error"], 3);
    EXPECT_FALSE(refused["message"].get<std::string>().empty());
    // Only after the refusal is the first stream let through, and it must still end normally.
    fm::control::openGate();
    EXPECT_EQ(pollUntilDone(first), record("first", true, 0, ""));
}

TEST_F(IntelligenceTest, WithoutAModelOn26AJobFailsWithAssetsUnavailable) {
    // No model is installed, which on 26 must come out as code 5, the same code assetsUnavailable
    // maps to.
    EXPECT_EQ(pollUntilDone(nbAiStart("i", "p", 0))["error"], 5);
}

TEST_F(IntelligenceTest, ReleasingARunningJobStopsItsGeneration) {
    // The gate sits before "ab", so while it is held the record shows "a".
    fm::control::installScriptedModel({{{"a"}, {"ab", true}, {"abc"}, {"abcd"}}, std::nullopt});
    const std::int64_t handle = nbAiStart("i", "p", 0);
    ASSERT_TRUE(fm::control::waitForGateArrivals(1, kPatience));
    EXPECT_EQ(poll(handle)["text"], "a");
    nbAiRelease(handle);
    EXPECT_EQ(poll(handle), kUnknown);
    foundation::waitForDetached();  // the cancelled stream does not wait for its gate
    const auto sessions = fm::control::sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].snapshotsDelivered, 2u);  // the one after the release ended it
    // Not ended: the stream stopped before its last snapshot.
    EXPECT_FALSE(sessions[0].ended);
}

TEST_F(IntelligenceTest, ASnapshotAfterCancellationIsNotStored) {
    fm::control::installScriptedModel({{{"kept"}, {"dropped", true}}, std::nullopt});
    // Calls generate directly on its own detached task, so the task itself is cancelled rather
    // than released through a handle.
    auto job = std::make_shared<IntelligenceJob>();
    foundation::DetachedTask task = foundation::detach([job] { generate(job, "i", "p", 0); });
    ASSERT_TRUE(fm::control::waitForGateArrivals(1, kPatience));
    // Cancels while the stream is held before the "dropped" snapshot.
    task.cancel();
    foundation::waitForDetached();
    // The job's fields are shared with generate, so they are read under intelligenceLock.
    MutexLock lock(intelligenceLock);
    EXPECT_EQ(job->text, "kept");
    // A cancelled job counts as done without an error and keeps the last text it stored.
    EXPECT_TRUE(job->done);
    EXPECT_EQ(job->error, 0);
}

// A release that comes between a job's registration and the storing of its task finds no task
// to cancel; the start must then cancel it, or the generation runs on unseen.
TEST_F(IntelligenceTest, AReleaseRacingTheStartNeverLeavesAGenerationRunning) {
    fm::control::installScriptedModel({{{"never", true}}, std::nullopt});
    constexpr int kJobs = 120;  // two sessions each, within the 256 records kept
    for (int i = 0; i < kJobs; ++i) {
        // Nobody else starts jobs here, so the next start answers the handle after this one's.
        const std::int64_t next = nbAiStart("probe", "p", 0) + 1;
        // The probe is released at once; its only use was to learn the next handle.
        nbAiRelease(next - 1);
        std::thread releaser([next] {
            // Releases the job as soon as a poll finds it: often before its task is stored.
            while (poll(next) == kUnknown) std::this_thread::yield();
            nbAiRelease(next);
        });
        // The releaser may release this job between its registration and the storing of its task;
        // the handle must still be the one predicted.
        EXPECT_EQ(nbAiStart("i", "p", 0), next);
        releaser.join();
    }
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Each round opens two sessions, the probe's and the raced job's. The wait ends once all of
    // them have appeared and no stream is still open.
    while ((fm::control::sessions().size() < 2 * kJobs || fm::control::openStreams() > 0) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(fm::control::sessions().size(), 2u * kJobs);
    EXPECT_EQ(fm::control::openStreams(), 0) << "a released job still generates";
}

TEST_F(IntelligenceTest, ManyJobsFromSeveralThreadsAtOnce) {
    fm::control::installScriptedModel({{{"x"}, {"xy"}, {"xyz"}}, std::nullopt});
    // 6 threads with 25 jobs each, 150 jobs in all, every one through the C interface.
    constexpr int kThreads = 6;
    constexpr int kJobsEach = 25;
    std::vector<std::vector<std::int64_t>> handles(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &handles] {
            for (int i = 0; i < kJobsEach; ++i) {
                // The job's index doubles as its token limit, so index 0 runs without a limit.
                const std::int64_t handle = nb_ai_start("i", "p", i);
                handles[std::size_t(t)].push_back(handle);
                // A poll straight after the start must already find a full four-member record
                // without an error.
                char* text = nb_ai_poll(handle);
                ASSERT_NE(text, nullptr);
                const nlohmann::json answer = nlohmann::json::parse(text);
                // The text nb_ai_poll handed out is given back through nb_ai_free.
                nb_ai_free(text);
                EXPECT_EQ(answer.size(), 4u);
                EXPECT_EQ(answer["error"], 0);
                // Odd jobs are released while they may still run, even ones when finished.
                if (i % 2 == 1) nb_ai_release(handle);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::int64_t> unique;
    for (const auto& each : handles) unique.insert(each.begin(), each.end());
    // All 150 handles are distinct, even though six threads started jobs at once.
    EXPECT_EQ(unique.size(), std::size_t(kThreads * kJobsEach));
    for (const auto& each : handles) {
        for (std::size_t i = 0; i < each.size(); ++i) {
            if (i % 2 == 1) {
                EXPECT_EQ(poll(each[i]), kUnknown);
            } else {
                // Every unreleased job must finish with the last snapshot, whatever its token
                // limit.
                EXPECT_EQ(pollUntilDone(each[i]), record("xyz", true, 0, ""));
                nb_ai_release(each[i]);
            }
        }
    }
}

// Without a thread for its task a job would otherwise never end.
TEST_F(IntelligenceTest, AJobWhoseTaskCannotStartFailsAtOnce) {
    fm::control::installScriptedModel({{{"never"}}, std::nullopt});
    std::int64_t handle = 0;
    {
        // Within this scope no new thread can be made, so the job's task cannot start.
        foundation::testing::NoNewThreads noThreads;
        handle = nbAiStart("i", "p", 0);
    }

    const nlohmann::json failed = poll(handle);
    // The job is done at once with code 9 and a message, and no session was opened.
    EXPECT_EQ(failed["done"], true);
    EXPECT_EQ(failed["error"], 9);
    EXPECT_FALSE(failed["message"].get<std::string>().empty());
    EXPECT_TRUE(fm::control::sessions().empty());
    nbAiRelease(handle);
}

TEST_F(IntelligenceTest, TheCInterfaceTakesNullTextsAsEmptyAndFreesNull) {
    fm::control::installScriptedModel({{{"ok"}}, std::nullopt});
    // Null instructions and prompt are read as empty texts, and the job still runs.
    const std::int64_t handle = nb_ai_start(nullptr, nullptr, 0);
    EXPECT_EQ(pollUntilDone(handle)["text"], "ok");
    EXPECT_EQ(fm::control::sessions().at(0).instructions, "");
    // Freeing null must have no effect.
    nb_ai_free(nullptr);
    nb_ai_release(handle);
}

}  // namespace
}  // namespace tessel::intelligence
