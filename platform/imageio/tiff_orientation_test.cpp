/*
 * Builds two-entry TIFF files byte by byte, in both byte orders and in both the classic and
 * BigTIFF layouts, and checks withOrientationUp on them. A rewritten file is compared with one
 * built holding value 1, so any other changed byte fails.
 */
#include "platform/imageio/tiff_orientation.h"

#include <gtest/gtest.h>

#include <string>

namespace imageio {
namespace {

// A first directory of two entries (width, then orientation), laid out as each variant says.
std::string tiff(bool bigEndian, bool big, std::uint16_t orientationType, std::uint16_t value) {
    auto number = [&](std::uint64_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) {
            int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
            out += char(v >> shift & 0xFF);
        }
        return out;
    };
    int countBytes = big ? 8 : 4;
    std::string out = bigEndian ? "MM" : "II";
    out += number(big ? 43 : 42, 2);
    // The BigTIFF header after the magic: offset size 8, a zero word, then the directory at byte
    // 16.
    if (big)
        out += number(8, 2) + number(0, 2) + number(16, 8);
    else
        out += number(8, 4);
    out += number(2, big ? 8 : 2);
    for (auto [tag, type, v] :
         {std::tuple{256, 3, 640}, std::tuple{274, int(orientationType), int(value)}}) {
        out += number(std::uint64_t(tag), 2) + number(std::uint64_t(type), 2) +
               number(1, countBytes) + number(std::uint64_t(v), 2) +
               std::string(std::size_t(countBytes - 2), '\0');
    }
    // A next-directory offset of 0 means there is no second image.
    return out + number(0, countBytes);
}

std::optional<std::string> up(const std::string& bytes) {
    return withOrientationUp(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(TiffOrientation, RewritesTheFirstImagesTagToOneInEveryLayout) {
    for (bool bigEndian : {false, true})
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(bigEndian ? "MM" : "II") + (big ? " BigTIFF" : ""));
            auto copy = up(tiff(bigEndian, big, 3, 6));
            ASSERT_TRUE(copy.has_value());
            EXPECT_EQ(*copy, tiff(bigEndian, big, 3, 1));
        }
}

TEST(TiffOrientation, LeavesWhatNeedsNoRewriting) {
    std::string upright = tiff(false, false, 3, 1);
    std::string longValue = tiff(false, false, 4, 6);
    std::string noTag = tiff(false, false, 3, 6);
    // Byte 22 is the second entry's tag, low byte first in II order: 274 is 0x112, so 0x13 makes
    // it 275.
    noTag[8 + 2 + 12] = 0x13;  // tag 275 instead of 274
    std::string cut = tiff(false, false, 3, 6);
    // 28 bytes end inside the second entry, which spans bytes 22 to 34, so its bounds check fails.
    cut.resize(8 + 2 + 12 + 6);
    for (const std::string& bytes : {upright, longValue, noTag, cut, std::string("II*")})
        EXPECT_FALSE(up(bytes).has_value());
}

}  // namespace
}  // namespace imageio
