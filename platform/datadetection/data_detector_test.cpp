/*
 * Tests the data detector with the region pinned through the control functions: which type sets
 * make a detector, matches of both types in text order and limited to a range, an early stop from
 * the block, and local numbers read in the user's region.
 */
#include "platform/datadetection/data_detector.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/datadetection/control.h"

namespace datadetection {
namespace {

constexpr NSTextCheckingType kBoth = NSTextCheckingTypeAddress | NSTextCheckingTypePhoneNumber;

class DataDetectorTest : public ::testing::Test {
protected:
    // Pins the region so results do not depend on the machine's locale; TearDown returns to the
    // locale.
    void SetUp() override { control::setRegion("US"); }
    void TearDown() override { control::reset(); }

    // Collects every match in order; the block never sets stop.
    static std::vector<NSTextCheckingResult> matches(const NSDataDetector& detector,
                                                     std::u16string_view text, NSRange range) {
        std::vector<NSTextCheckingResult> all;
        detector.enumerateMatchesInString(
            text, 0, range, [&](const NSTextCheckingResult& m, bool*) { all.push_back(m); });
        return all;
    }
};

TEST_F(DataDetectorTest, MakesDetectorsOnlyForItsTwoTypes) {
    std::string error;
    EXPECT_NE(NSDataDetector::dataDetectorWithTypes(kBoth, &error), nullptr);
    EXPECT_NE(NSDataDetector::dataDetectorWithTypes(NSTextCheckingTypeAddress, nullptr), nullptr);
    EXPECT_EQ(NSDataDetector::dataDetectorWithTypes(0, &error), nullptr);
    EXPECT_FALSE(error.empty());
    // Bit 5 is neither supported type, so the whole set is rejected.
    EXPECT_EQ(NSDataDetector::dataDetectorWithTypes(kBoth | (1ull << 5), nullptr), nullptr);

    control::failNextCreation();
    EXPECT_EQ(NSDataDetector::dataDetectorWithTypes(kBoth, nullptr), nullptr);
    // The forced failure is used up by one creation; the next one succeeds.
    EXPECT_NE(NSDataDetector::dataDetectorWithTypes(kBoth, nullptr), nullptr);
}

TEST_F(DataDetectorTest, ReportsBothTypesInTextOrderWithinTheRange) {
    const std::u16string text =
        u"Call 650-253-0000 or visit 12 Oak Street, Springfield, IL 62701; +44 20 7946 0958.";
    const auto detector = NSDataDetector::dataDetectorWithTypes(kBoth, nullptr);
    const auto all = matches(*detector, text, {0, std::int64_t(text.size())});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].resultType, NSTextCheckingTypePhoneNumber);
    // "Call " puts the first number at 5; it is 12 units long, so the address after " or visit "
    // starts at 27.
    EXPECT_EQ(all[0].range, (NSRange{5, 12}));
    EXPECT_EQ(all[1].resultType, NSTextCheckingTypeAddress);
    EXPECT_EQ(all[1].range.location, 27);
    EXPECT_EQ(all[2].resultType, NSTextCheckingTypePhoneNumber);
    // This number has an international prefix, so it is read whatever the region.
    EXPECT_EQ(text.substr(std::size_t(all[2].range.location), std::size_t(all[2].range.length)),
              u"+44 20 7946 0958");

    // Only the asked type, only within the range; a range past the end is clipped.
    const auto phones =
        NSDataDetector::dataDetectorWithTypes(NSTextCheckingTypePhoneNumber, nullptr);
    // From 20 the first number (5 to 17) lies outside, the address type was not asked for, and the
    // length 1000 is clipped to the text's end.
    const auto tail = matches(*phones, text, {20, 1000});
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0].range, all[2].range);
    EXPECT_TRUE(matches(*detector, text, {foundation::NSNotFound, 10}).empty());
    EXPECT_TRUE(matches(*detector, text, {0, 0}).empty());
}

TEST_F(DataDetectorTest, StopsWhenAsked) {
    const std::u16string text = u"+1 650-253-0000 and +44 20 7946 0958";
    const auto detector = NSDataDetector::dataDetectorWithTypes(kBoth, nullptr);
    int calls = 0;
    detector->enumerateMatchesInString(text, 0, {0, std::int64_t(text.size())},
                                       [&](const NSTextCheckingResult&, bool* stop) {
                                           ++calls;
                                           *stop = true;
                                       });
    // Two numbers are present, but setting stop on the first ends the enumeration.
    EXPECT_EQ(calls, 1);
}

TEST_F(DataDetectorTest, LocalNumbersFollowTheUsersRegion) {
    const std::u16string text = u"Ligue para (11) 98765-4321.";
    const auto detector = NSDataDetector::dataDetectorWithTypes(kBoth, nullptr);
    // The local number without a country code finds nothing while the region is US.
    EXPECT_TRUE(matches(*detector, text, {0, std::int64_t(text.size())}).empty());
    control::setRegion("BR");
    EXPECT_EQ(currentRegion(), "BR");
    EXPECT_EQ(matches(*detector, text, {0, std::int64_t(text.size())}).size(), 1u);
}

}  // namespace
}  // namespace datadetection
