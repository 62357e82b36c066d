/*
 * Tests the log: loggers and types recorded, disabled types dropped, oldest entries dropped when
 * full, and concurrent writers. The store is shared by the whole process, so the fixture clears it
 * before each test. It also re-enables every type and clears the store after each test.
 */
#include "platform/foundation/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/log_control.h"

namespace {

using foundation::Logger;
using foundation::OSLogType;
namespace logcontrol = foundation::logcontrol;

class UnifiedLog : public ::testing::Test {
protected:
    void SetUp() override { logcontrol::clear(); }
    // Restores every type so a test that disabled one does not affect the next.
    void TearDown() override {
        for (auto type : {OSLogType::debug, OSLogType::info, OSLogType::defaultType,
                          OSLogType::error, OSLogType::fault})
            logcontrol::setEnabled(type, true);
        logcontrol::clear();
    }
};

TEST_F(UnifiedLog, RecordsEntriesWithTheirLoggerAndType) {
    Logger("com.example", "A").log(OSLogType::info, "first");
    Logger("com.example", "B").log(OSLogType::fault, "second");
    auto entries = logcontrol::entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].category, "A");
    EXPECT_EQ(entries[0].type, OSLogType::info);
    EXPECT_EQ(entries[0].message, "first");
    // The entry's format is "%s" and the message holds the text.
    EXPECT_EQ(entries[0].format, "%s");
    EXPECT_EQ(entries[1].subsystem, "com.example");
    EXPECT_EQ(entries[1].message, "second");
}

TEST_F(UnifiedLog, DisabledTypesAreDropped) {
    logcontrol::setEnabled(OSLogType::debug, false);
    Logger logger("s", "c");
    EXPECT_FALSE(logger.isEnabled(OSLogType::debug));
    logger.log(OSLogType::debug, "hidden");
    logger.log(OSLogType::error, "shown");
    auto entries = logcontrol::entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "shown");
}

TEST_F(UnifiedLog, KeepsTheMostRecentEntriesWhenFull) {
    Logger logger("s", "c");
    // Writes "0" through "4098". The first three fall out, so the front is "3" and the back is
    // "4098".
    for (std::size_t i = 0; i < logcontrol::capacity + 3; ++i)
        logger.log(OSLogType::info, std::to_string(i));
    auto entries = logcontrol::entries();
    ASSERT_EQ(entries.size(), logcontrol::capacity);
    EXPECT_EQ(entries.front().message, "3");
    EXPECT_EQ(entries.back().message, std::to_string(logcontrol::capacity + 2));
}

TEST_F(UnifiedLog, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            Logger logger("s", std::to_string(t));
            for (int i = 0; i < 200; ++i) logger.log(OSLogType::info, "m");
        });
    for (auto& thread : threads) thread.join();
    // 4 threads × 200 entries = 800, under capacity, so nothing is dropped and every entry must be
    // present.
    EXPECT_EQ(logcontrol::entries().size(), 800u);
}

}  // namespace
