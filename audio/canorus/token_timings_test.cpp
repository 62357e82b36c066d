// The transcript, token timings and overall confidence made from a decode's tokens.

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "audio/canorus/asr_manager.h"
#include "audio/canorus/testing/test_support.h"
#include "platform/foundation/log_control.h"
#include "platform/foundation/tasks.h"

namespace {

using namespace tessel::canorus;
using Ids = std::vector<std::int64_t>;

// A recogniser whose vocabulary is the given pieces.
class Timings : public ::testing::Test {
protected:
    // The models are loaded once for the whole suite. Teardown waits for detached work, then
    // deletes the models before the folder that holds their files.
    static void SetUpTestSuite() {
        scratch_ = new testsupport::ScratchFolder;
        models_ = new AsrModels(AsrModels::loadLocal(scratch_->modelSet("set")));
    }
    static void TearDownTestSuite() {
        foundation::waitForDetached();
        delete models_;
        delete scratch_;
    }
    // Each test gets its own copy of the shared models with this vocabulary. Unsetting the
    // variable makes the default delay of 1 frame apply.
    void SetUp() override {
        AsrModels models = *models_;
        // Pieces 4 to 7 cover edge cases: an empty piece, a piece of only whitespace, a bare
        // boundary marker and a trailing line break.
        models.vocabulary = {{1, "\u2581the"}, {2, "\u2581cat"}, {3, "s"},     {4, ""},
                             {5, " \t"},       {6, "\u2581"},    {7, "line\n"}};
        manager_ = std::make_unique<AsrManager>(ASRConfig::defaultConfig(), models);
        unsetenv("TDT_EMISSION_DELAY_FRAMES");
        foundation::logcontrol::clear();
    }
    void TearDown() override {
        unsetenv("TDT_EMISSION_DELAY_FRAMES");
        manager_.reset();
        foundation::waitForDetached();
    }

    std::vector<std::pair<double, double>> times(const std::vector<TokenTiming>& timings) {
        std::vector<std::pair<double, double>> result;
        for (const TokenTiming& t : timings) result.emplace_back(t.startTime, t.endTime);
        return result;
    }

    static testsupport::ScratchFolder* scratch_;
    static AsrModels* models_;
    std::unique_ptr<AsrManager> manager_;
};
testsupport::ScratchFolder* Timings::scratch_ = nullptr;
AsrModels* Timings::models_ = nullptr;

TEST_F(Timings, Text) {
    const std::pair<Ids, std::string> cases[] = {
        {{1, 2, 3}, "the cats"},
        {{}, ""},
        {{9000, 1, 9000, 4}, "the"},  // unknown ids and empty pieces are skipped
        {{5, 1, 5}, "the"},           // spaces and tabs trimmed at both ends
        {{6, 6}, ""},
        {{7, 1, 7}, "line\n theline\n"},  // line breaks are kept
    };
    for (const auto& [ids, text] : cases) EXPECT_EQ(manager_->convertTokensToText(ids), text);
}

// The first token starts at (10 − 1) frames = 0.72 s and has a duration of 2 frames, so it ends
// 0.16 s later. The second token has no duration and ends where the third starts: (13 − 1) × 0.08.
// The unknown id 9000 gets a generated name.
TEST_F(Timings, PiecesAndTimes) {
    auto timings = manager_->createTokenTimings({1, 2, 3, 9000}, {10, 12, 13, 20},
                                                {0.9f, 0.8f, 0.7f, 0.6f}, {2, 0, 0, 0});
    ASSERT_EQ(timings.size(), 4u);
    EXPECT_EQ(timings[0], (TokenTiming{" the", 1, 9 * 0.08, 9 * 0.08 + 2 * 0.08, 0.9f}));
    EXPECT_EQ(timings[1].token, " cat");
    EXPECT_EQ(timings[2].token, "s");
    EXPECT_EQ(timings[3].token, "token_9000");
    EXPECT_EQ(timings[3].confidence, 0.6f);
    EXPECT_EQ(timings[1].endTime, 12 * 0.08);  // up to the next start

    // 35 frames are computed as 35 x 0.08 in double precision.
    auto exact = manager_->createTokenTimings({1}, {36}, {0.5f}, {});
    EXPECT_EQ(exact[0].startTime, 2.8000000000000003);
}

// Worked cases: a delay of +2 moves 10 and 12 to 0.64 and 0.80. A delay of −1 moves 10 to frame
// 11. "1.5", " 2", "abc", an empty string and a 20-digit value all fall back to 1. Two tokens on
// frame 5 both start at 0.32, and the first still lasts one frame, because the next start is no
// later than its own.
TEST_F(Timings, EndRules) {
    struct Case {
        const char* name;
        const char* delay;  // null: unset
        Ids timestamps, durations;
        std::vector<std::pair<double, double>> expected;
    };
    const Case cases[] = {
        {"durations", nullptr, {10, 12}, {2, 0}, {{0.72, 0.72 + 0.16}, {0.88, 0.88 + 0.08}}},
        {"no durations", nullptr, {10, 12}, {}, {{0.72, 0.88}, {0.88, 0.88 + 0.08}}},
        {"delay 0", "0", {10, 12}, {}, {{10 * 0.08, 12 * 0.08}, {12 * 0.08, 12 * 0.08 + 0.08}}},
        {"delay abc", "abc", {10, 12}, {}, {{0.72, 0.88}, {0.88, 0.88 + 0.08}}},
        {"delay empty", "", {10, 12}, {}, {{0.72, 0.88}, {0.88, 0.88 + 0.08}}},
        {"delay +2", "+2", {10, 12}, {}, {{0.64, 10 * 0.08}, {10 * 0.08, 10 * 0.08 + 0.08}}},
        {"delay -1", "-1", {10}, {}, {{11 * 0.08, 11 * 0.08 + 0.08}}},
        {"delay 1.5", "1.5", {10}, {}, {{0.72, 0.72 + 0.08}}},
        {"delay with a blank", " 2", {10}, {}, {{0.72, 0.72 + 0.08}}},
        {"delay beyond 64 bits", "99999999999999999999", {10}, {}, {{0.72, 0.72 + 0.08}}},
        {"frame 0 starts at 0", nullptr, {0}, {}, {{0, 0.08}}},
        {"same frame", nullptr, {5, 5}, {}, {{0.32, 0.32 + 0.08}, {0.32, 0.32 + 0.08}}},
        {"sorted by frame", nullptr, {12, 10}, {}, {{0.72, 0.88}, {0.88, 0.88 + 0.08}}},
        {"negative duration", nullptr, {10}, {-3}, {{0.72, 0.72 + 0.08}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.delay)
            setenv("TDT_EMISSION_DELAY_FRAMES", c.delay, 1);
        else
            unsetenv("TDT_EMISSION_DELAY_FRAMES");
        // Every id is 1 and every confidence is 0.5, since only the times are compared.
        Ids ids(c.timestamps.size(), 1);
        std::vector<float> confidences(c.timestamps.size(), 0.5f);
        EXPECT_EQ(times(manager_->createTokenTimings(ids, c.timestamps, confidences, c.durations)),
                  c.expected);
    }
}

TEST_F(Timings, DelaysAtTheIntegerLimitsDoNotOverflow) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    setenv("TDT_EMISSION_DELAY_FRAMES", "9223372036854775807", 1);
    // 10 minus the maximum is negative, and the maximum minus itself is 0, so both start at 0.
    auto late = manager_->createTokenTimings({1, 2}, {10, max}, {0.5f, 0.5f}, {});
    EXPECT_EQ(late[0].startTime, 0.0);
    EXPECT_EQ(late[1].startTime, 0.0);
    setenv("TDT_EMISSION_DELAY_FRAMES", "-9223372036854775808", 1);
    // 10 minus the minimum overflows upward and is pinned at the maximum frame.
    auto early = manager_->createTokenTimings({1}, {10}, {0.5f}, {});
    EXPECT_EQ(early[0].startTime, double(max) * 0.08);
    setenv("TDT_EMISSION_DELAY_FRAMES", "-9223372036854775809", 1);  // not a 64-bit integer
    EXPECT_EQ(manager_->createTokenTimings({1}, {10}, {0.5f}, {})[0].startTime, 0.72);
}

TEST_F(Timings, MismatchedListsGiveNoTimings) {
    EXPECT_TRUE(manager_->createTokenTimings({}, {}, {}, {}).empty());
    EXPECT_TRUE(manager_->createTokenTimings({1, 2}, {1}, {0.5f, 0.5f}, {}).empty());
    EXPECT_TRUE(manager_->createTokenTimings({1, 2}, {1, 2}, {0.5f}, {}).empty());
    // Durations shorter than the tokens: joined up to the shortest list.
    EXPECT_EQ(manager_->createTokenTimings({1, 2}, {1, 2}, {0.5f, 0.5f}, {3}).size(), 1u);
    // The text does not depend on the timings.
    EXPECT_EQ(manager_->convertTokensToText({1, 2}), "the cat");
}

// A count of 3 against two confidences warns and gives 0.5. isEmpty gives the minimum even when
// confidences are present.
TEST_F(Timings, Confidence) {
    struct Case {
        std::int64_t count;
        bool isEmpty;
        std::vector<float> confidences;
        float expected;
        bool warns;
    };
    const Case cases[] = {
        {0, true, {}, 0.1f, false},
        {2, false, {1.0f, 0.5f}, 0.75f, false},
        {2, false, {0.05f, 0.05f}, 0.1f, false},
        {3, false, {0.9f, 0.9f}, 0.5f, true},
        {2, false, {}, 0.5f, true},
        {1, false, {1.7f}, 1.0f, false},
        {2, true, {0.9f, 0.9f}, 0.1f, false},
    };
    for (const Case& c : cases) {
        // The log is cleared per case so each case counts only its own warning.
        foundation::logcontrol::clear();
        EXPECT_EQ(manager_->calculateConfidence(c.count, c.isEmpty, c.confidences), c.expected);
        std::size_t warnings = 0;
        for (const auto& entry : foundation::logcontrol::entries())
            if (entry.message == "Expected token confidences but got none - this should not happen")
                ++warnings;
        EXPECT_EQ(warnings, c.warns ? 1u : 0u);
    }
}

}  // namespace
