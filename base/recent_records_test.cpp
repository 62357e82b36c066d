/*
 * Checks RecentRecords through its public calls: numbering runs on past the capacity while only
 * the newest kCapacity records stay, find misses forgotten and not-yet-added numbers, and take
 * forgets records but keeps numbering while clear restarts it.
 */
#include "base/recent_records.h"

#include <gtest/gtest.h>

#include <string>

namespace tessel {
namespace {

using Records = RecentRecords<std::string>;

TEST(RecentRecords, KeepsTheLastRecordsWithTheirNumbers) {
    Records records;
    // With kCapacity 256, 1000 adds keep numbers 744 through 999, so the oldest kept record is
    // "744" and 743 is no longer found.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(records.add(std::to_string(i)), std::uint64_t(i));
    ASSERT_EQ(records.size(), Records::kCapacity);
    const auto kept = records.all();
    EXPECT_EQ(kept.front(), std::to_string(1000 - Records::kCapacity));
    EXPECT_EQ(kept.back(), "999");
    // A forgotten record and one not yet added are not found; kept ones can be changed in place.
    EXPECT_EQ(records.find(1000 - Records::kCapacity - 1), nullptr);
    EXPECT_EQ(records.find(1000), nullptr);
    ASSERT_NE(records.find(900), nullptr);
    *records.find(900) += "!";
    EXPECT_EQ(records.all()[900 - (1000 - Records::kCapacity)], "900!");
}

TEST(RecentRecords, TakeForgetsButNumberingGoesOnUntilClear) {
    Records records;
    records.add("a");
    records.add("b");
    EXPECT_EQ(records.take(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(records.empty());
    // After take, first_ is 2, so number 1 falls below it and the next add is numbered 2.
    EXPECT_EQ(records.find(1), nullptr);
    EXPECT_EQ(records.add("c"), 2u);
    records.clear();
    EXPECT_EQ(records.add("d"), 0u);
    EXPECT_EQ(*records.find(0), "d");
}

}  // namespace
}  // namespace tessel
