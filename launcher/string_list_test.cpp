/*
 * Checks how the list grows, that it keeps its own copies, and that freeing zeroes it so a second
 * free does nothing.
 */
#include "launcher/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/testing/test_support.h"

namespace tessel::launcher {
namespace {

using test::texts;
using test::zeroed;

TEST(StringList, GrowsToSixteenThenDoublesAndKeepsCopies) {
    StringList list{};
    std::vector<std::string> expected;
    std::vector<std::size_t> capacities;
    char text[8];
    for (int i = 0; i < 33; ++i) {
        std::snprintf(text, sizeof text, "t%d", i);
        ASSERT_EQ(nb_list_add(&list, text), 1);
        std::snprintf(text, sizeof text, "gone");  // the list holds its own copy
        expected.push_back("t" + std::to_string(i));
        capacities.push_back(list.capacity);
    }
    EXPECT_EQ(texts(list), expected);
    // The capacity stays 16 through the 16th text; the 17th doubles it to 32, and the 33rd to 64.
    EXPECT_EQ(capacities[0], 16u);
    EXPECT_EQ(capacities[15], 16u);
    EXPECT_EQ(capacities[16], 32u);
    EXPECT_EQ(capacities[32], 64u);

    nb_list_free(&list);
    EXPECT_TRUE(zeroed(list));
    nb_list_free(&list);  // a freed list frees again harmlessly
    EXPECT_TRUE(zeroed(list));
}

}  // namespace
}  // namespace tessel::launcher
