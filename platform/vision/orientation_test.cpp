#include "platform/vision/orientation.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

namespace vision {
namespace {

struct Corner {
    int x, y;  // 0 left/top, 1 right/bottom
};

// Where the EXIF definition shows the stored image's first pixel (row 0, column 0) and the last
// pixel of its first row, by orientation value.
struct Case {
    std::uint32_t orientation;
    Corner first, endOfFirstRow;
    bool turned;  // width and height swap
};

constexpr Case kCases[] = {
    {1, {0, 0}, {1, 0}, false}, {2, {1, 0}, {0, 0}, false}, {3, {1, 1}, {0, 1}, false},
    {4, {0, 1}, {1, 1}, false}, {5, {0, 0}, {0, 1}, true},  {6, {1, 0}, {1, 1}, true},
    {7, {1, 1}, {1, 0}, true},  {8, {0, 1}, {0, 0}, true},
};

constexpr int kWidth = 5, kHeight = 3;
constexpr l_uint32 kFirst = 100, kEndOfFirstRow = 200;

TEST(Upright, ShowsTheStoredImageAsEachExifOrientationSays) {
    Pix* stored = pixCreate(kWidth, kHeight, 8);
    pixSetPixel(stored, 0, 0, kFirst);
    pixSetPixel(stored, kWidth - 1, 0, kEndOfFirstRow);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.orientation);
        Pix* shown = upright(stored, c.orientation);
        ASSERT_NE(shown, nullptr);
        int w = pixGetWidth(shown), h = pixGetHeight(shown);
        EXPECT_EQ(w, c.turned ? kHeight : kWidth);
        EXPECT_EQ(h, c.turned ? kWidth : kHeight);
        l_uint32 value = 0;
        pixGetPixel(shown, c.first.x * (w - 1), c.first.y * (h - 1), &value);
        EXPECT_EQ(value, kFirst);
        pixGetPixel(shown, c.endOfFirstRow.x * (w - 1), c.endOfFirstRow.y * (h - 1), &value);
        EXPECT_EQ(value, kEndOfFirstRow);
        pixDestroy(&shown);
    }
    // The stored image is left as it was.
    l_uint32 value = 0;
    pixGetPixel(stored, kWidth - 1, 0, &value);
    EXPECT_EQ(value, kEndOfFirstRow);
    for (std::uint32_t invalid : {0u, 9u, 0xFFFFFFFFu})
        EXPECT_EQ(upright(stored, invalid), nullptr);
    pixDestroy(&stored);
}

}  // namespace
}  // namespace vision
