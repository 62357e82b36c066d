/*
 * Tests the resident-memory parsing on hand-written status texts, then processStats on this
 * process itself. The first test covers kB-to-byte conversion and the inputs that give no result
 * or a peak of -1. The second makes its own memory resident and checks the reported figures
 * against it.
 */
#include "audio/os_services/process_stats.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessel::os_services {
namespace {

struct Case {
    const char* status;
    std::optional<std::pair<std::int64_t, std::int64_t>> expected;  // current, peak
};

TEST(ProcessStats, ReadsResidentMemoryFromTheKernelsStatusText) {
    // For example, 102400 kB gives 104857600 bytes and 204800 kB gives 209715200. An absent or
    // unreadable VmHWM leaves the peak at -1, while a bad or missing VmRSS gives no result.
    const Case cases[] = {
        {"Name:\tjava\nVmHWM:\t  204800 kB\nVmRSS:\t  102400 kB\nThreads:\t31\n",
         std::pair<std::int64_t, std::int64_t>{104857600, 209715200}},
        {"VmRSS:\t1 kB\n", std::pair<std::int64_t, std::int64_t>{1024, -1}},
        {"VmRSS:\t1 kB\nVmHWM:\tlots kB\n", std::pair<std::int64_t, std::int64_t>{1024, -1}},
        {"VmRSS:\t7 kB", std::pair<std::int64_t, std::int64_t>{7168, -1}},  // no final newline
        {"VmHWM:\t10 kB\n", std::nullopt},
        {"VmRSSX:\t10 kB\n", std::nullopt},
        {"VmRSS:\t10 MB\n", std::nullopt},
        {"VmRSS:\t-10 kB\n", std::nullopt},
        {"VmRSS:\t99999999999999999999 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const auto memory = residentMemory(c.status);
        ASSERT_EQ(memory.has_value(), c.expected.has_value());
        if (memory) {
            EXPECT_EQ(memory->current, c.expected->first);
            EXPECT_EQ(memory->peak, c.expected->second);
        }
    }
}

TEST(ProcessStats, MeasuresThisProcess) {
    std::vector<char> ballast(64 << 20, 1);  // touched: 64 MiB resident at the peak
    volatile char sink = 0;
    // One byte per 4096 is read into a volatile sink so that every page is touched and the reads
    // cannot be dropped, leaving at least 64 MiB resident.
    for (std::size_t i = 0; i < ballast.size(); i += 4096) sink = char(sink + ballast[i]);
    const auto stats = processStats();
    ASSERT_TRUE(stats.has_value());
    EXPECT_GE(stats->footprint, std::int64_t(64) << 20);
    EXPECT_GE(stats->peakFootprint, stats->footprint);
    EXPECT_GE(stats->userMicros + stats->systemMicros, 1);
    EXPECT_GE(stats->userMicros, 0);
    EXPECT_GE(stats->systemMicros, 0);
}

}  // namespace
}  // namespace tessel::os_services
