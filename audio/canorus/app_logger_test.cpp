/*
 * Checks the logger against a recording system log, reset through logcontrol, and against captured
 * standard error and output. Each test starts from an empty record. TearDown puts the three
 * process-wide settings back to their initial values, because they are static and would otherwise
 * carry from one test into the next. The cases cover level routing and filtering, a disabled
 * system-log type, a failing stderr write, subsystem defaults with raw level conversion, and whole
 * lines under concurrent logging.
 */
#include "audio/canorus/app_logger.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "audio/canorus/testing/test_support.h"
#include "platform/foundation/log_control.h"

namespace {

using tessel::canorus::AppLogger;
using tessel::canorus::testsupport::StreamCapture;
using Level = AppLogger::Level;
using foundation::OSLogType;
namespace logcontrol = foundation::logcontrol;

class EngineLogging : public ::testing::Test {
protected:
    void SetUp() override { logcontrol::clear(); }
    void TearDown() override {
        AppLogger::setMinimumLevel(Level::debug);
        AppLogger::setMirrorsToConsole(true);
        AppLogger::setDefaultSubsystem("com.vellbrook");
        logcontrol::clear();
    }
};

// Calls the public method for each level, because log() itself is private.
void logAt(const AppLogger& logger, Level level, const std::string& message) {
    switch (level) {
        case Level::debug:
            logger.debug(message);
            break;
        case Level::info:
            logger.info(message);
            break;
        case Level::notice:
            logger.notice(message);
            break;
        case Level::warning:
            logger.warning(message);
            break;
        case Level::error:
            logger.error(message);
            break;
        case Level::fault:
            logger.fault(message);
            break;
    }
}

TEST_F(EngineLogging, LevelsReachTheSystemLogAndStandardError) {
    struct Case {
        Level level;
        Level minimum;
        bool mirrors;
        std::optional<OSLogType> entry;  // none: no system-log entry
        const char* line;                // nullptr: no console line
    };
    // Each row sets the minimum level and the mirror flag, logs one message and states what both
    // outputs should hold. For example, notice at minimum debug maps to the default type and stays
    // off the console because it is below warning.
    const Case cases[] = {
        {Level::debug, Level::debug, true, OSLogType::debug, nullptr},
        {Level::info, Level::debug, true, OSLogType::info, nullptr},
        {Level::notice, Level::debug, true, OSLogType::defaultType, nullptr},
        {Level::warning, Level::debug, true, OSLogType::error, "WARN"},
        {Level::error, Level::debug, true, OSLogType::error, "ERROR"},
        {Level::fault, Level::debug, true, OSLogType::fault, "FAULT"},
        {Level::warning, Level::error, true, std::nullopt, nullptr},  // below the minimum
        {Level::info, Level::notice, true, std::nullopt, nullptr},
        {Level::fault, Level::debug, false, OSLogType::fault, nullptr},  // not mirrored
    };
    AppLogger logger("AsrModels");
    for (const Case& c : cases) {
        AppLogger::setMinimumLevel(c.minimum);
        AppLogger::setMirrorsToConsole(c.mirrors);
        // Cleared for each row so the entry count reflects only this row's message.
        logcontrol::clear();
        StreamCapture standardError;
        logAt(logger, c.level, "the message");
        std::string console = standardError.text();

        auto entries = logcontrol::entries();
        if (c.entry) {
            // ASSERT stops the test before entries[0] is read when the count is wrong.
            ASSERT_EQ(entries.size(), 1u) << AppLogger::name(c.level);
            EXPECT_EQ(entries[0].type, *c.entry);
            EXPECT_EQ(entries[0].subsystem, "com.vellbrook");
            EXPECT_EQ(entries[0].category, "AsrModels");
            // The entry records a fixed "%s" format, with the text carried as its message.
            EXPECT_EQ(entries[0].format, "%s");
            EXPECT_EQ(entries[0].message, "the message");
        } else {
            EXPECT_TRUE(entries.empty()) << AppLogger::name(c.level);
        }
        if (c.line) {
            // The pattern is anchored at both ends: the timestamp digits, the level name, the
            // category after "Canorus.", and exactly one trailing newline.
            std::regex expected(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] \[)" + std::string(c.line) +
                                R"(\] \[Canorus\.AsrModels\] the message\n$)");
            EXPECT_TRUE(std::regex_match(console, expected)) << console;
        } else {
            EXPECT_EQ(console, "") << AppLogger::name(c.level);
        }
    }
}

TEST_F(EngineLogging, DisabledSystemLogTypesStillMirror) {
    // With the error type disabled, the system log gets nothing, yet the mirrored line must still
    // appear.
    logcontrol::setEnabled(OSLogType::error, false);
    StreamCapture standardError;
    AppLogger("ASR").error("lost in the log");
    std::string console = standardError.text();
    logcontrol::setEnabled(OSLogType::error, true);
    EXPECT_TRUE(logcontrol::entries().empty());
    EXPECT_NE(console.find("] [ERROR] [Canorus.ASR] lost in the log\n"), std::string::npos);
}

TEST_F(EngineLogging, AFailedConsoleWriteIsReportedOnStandardOutput) {
    StreamCapture standardOutput(STDOUT_FILENO);
    {
        // Standard error open for reading only: the write fails.
        int saved = ::dup(STDERR_FILENO);
        // Standard error is pointed at a descriptor opened read-only, so write() fails with EBADF.
        // The saved copy restores it afterwards.
        int readOnly = ::open("/dev/null", O_RDONLY);
        ::dup2(readOnly, STDERR_FILENO);
        AppLogger("TDT").warning("unheard");
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ::close(readOnly);
    }
    // strerror(EBADF) supplies the text after the colon.
    EXPECT_EQ(standardOutput.text(), "Failed to write to stderr: Bad file descriptor\n");
    EXPECT_EQ(logcontrol::entries().size(), 1u);  // the system log still has it
}

TEST_F(EngineLogging, SubsystemsAndRawLevels) {
    // The subsystem is taken at construction, so the second logger sees the changed default while
    // the two-argument form ignores it.
    EXPECT_EQ(AppLogger("ASR").subsystem, "com.vellbrook");
    AppLogger::setDefaultSubsystem("com.example");
    EXPECT_EQ(AppLogger("ASR").subsystem, "com.example");
    EXPECT_EQ(AppLogger("org.other", "TDT").osLogger.subsystem(), "org.other");

    // Every raw value from 0 to 5 converts back to the same number; one step outside either end
    // gives none.
    for (std::int64_t raw = 0; raw <= 5; ++raw)
        EXPECT_EQ(std::int64_t(*AppLogger::levelFromRaw(raw)), raw);
    EXPECT_FALSE(AppLogger::levelFromRaw(-1));
    EXPECT_FALSE(AppLogger::levelFromRaw(6));
}

TEST_F(EngineLogging, LinesFromManyThreadsStayWhole) {
    StreamCapture standardError;
    std::vector<std::thread> threads;
    // Four threads writing 50 warnings each should produce 200 lines.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            AppLogger logger("ChunkProcessor");
            for (int i = 0; i < 50; ++i)
                logger.warning("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& thread : threads) thread.join();
    std::string console = standardError.text();
    std::regex line(
        R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[WARN\] \[Canorus\.ChunkProcessor\] thread \d line \d+)");
    std::size_t count = 0;
    // Splits the output on newlines and matches each piece whole. Two writes mixing inside one
    // line would break the pattern or the count.
    for (std::size_t start = 0; start < console.size();) {
        std::size_t end = console.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(std::regex_match(console.substr(start, end - start), line))
            << console.substr(start, end - start);
        ++count;
        start = end + 1;
    }
    EXPECT_EQ(count, 200u);
}

}  // namespace
