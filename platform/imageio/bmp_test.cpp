/*
 * Tests the BMP decoder through its three entry points. Each case is built by the test writer and
 * must pass looksLikeBmp. Its bmpPixels count must equal the length of the expected picture, and
 * decodeBmp must return exactly those colours, read top row first. A second test changes one field
 * of a valid run-length file for each layout the header check must refuse. It also checks a file
 * whose rows run short and an info header of a size that is not listed.
 */
#include "platform/imageio/bmp.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <string>
#include <vector>

#include "platform/imageio/testing/bmp_writer.h"

namespace imageio {
namespace {

using testing::Bmp;

// The decoded image as 0xRRGGBB values, top row first.
std::vector<std::uint32_t> shown(Pix* pix) {
    // Rows are read from the top of the decoded image, so the list compares directly with expected
    // pictures written top row first, whichever row order the file used.
    std::vector<std::uint32_t> colours;
    for (int y = 0; y < pixGetHeight(pix); ++y)
        for (int x = 0; x < pixGetWidth(pix); ++x) {
            l_int32 r, g, b;
            pixGetRGBPixel(pix, x, y, &r, &g, &b);
            colours.push_back(std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b));
        }
    return colours;
}

// Pixel data is given byte by byte; each value from 0 to 255 becomes one char of the string handed
// to the writer.
std::string raw(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += char(b);
    return out;
}

// Packed as 0xRRGGBB, the same packing shown produces.
constexpr std::uint32_t W = 0xFFFFFF, K = 0x000000, R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;

TEST(Bmp, DecodesEveryLayoutUpright) {
    struct Case {
        const char* name;
        Bmp bmp;
        std::vector<std::uint32_t> expected;  // 4 wide, top row first
    };
    // RLE4 trace: 4, 0x12 is a run of four alternating indices 1 and 2 (R G R G) on the bottom
    // row, then end of line. 0, 3 is a literal of three nibbles 3, 2, 1 (B G R) in two bytes, then
    // the end of bitmap leaves the fourth top pixel white. For the 1-bit case, 0b1010 with palette
    // {W, K} gives K W K W. For 5-5-5, 0x7FFF is white. In the V5 case, bytes 0, 0, 255, 0 are red
    // with alpha 0, so white.
    const Case cases[] = {
        {"RLE8: runs, a padded literal run, end of line, a jump and the end",
         {40,
          4,
          3,
          8,
          1,
          {},
          {K, R, G, B},
          // bottom row: 2 red, literal [green, blue, black]+pad; end of line;
          // middle row: jump 1 right and 0 up, then 2 green, end of bitmap (top row stays white)
          raw({2, 1, 0, 3, 2, 3, 0, 0, 0, 0, 0, 2, 1, 0, 2, 2, 0, 1})},
         {W, W, W, W, W, G, G, W, R, R, G, B}},
        {"RLE4: alternating halves and an odd literal run",
         {40, 4, 2, 4, 2, {}, {K, R, G, B}, raw({4, 0x12, 0, 0, 0, 3, 0x32, 0x10, 0, 1})},
         {B, G, R, W, R, G, R, G}},
        {"8-bit palette, bottom-up with row padding",
         {40, 4, 2, 8, 0, {}, {K, R, G, B}, raw({1, 1, 2, 2, 3, 3, 0, 0})},
         {B, B, K, K, R, R, G, G}},
        {"1-bit, OS/2 core header with 3-byte palette entries",
         {12, 4, 1, 1, 0, {}, {W, K}, raw({0b10100000, 0, 0, 0})},
         {K, W, K, W}},
        {"24-bit top-down",
         {40, 4, -1, 24, 0, {}, {}, raw({0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0})},
         {R, G, B, K}},
        {"16-bit 5-6-5 bit fields after a 40-byte header",
         {40, 4, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, raw({0, 0xF8, 0xE0, 0x07, 0x1F, 0, 0, 0})},
         {R, G, B, K}},
        {"16-bit without masks is 5-5-5",
         {40, 4, 1, 16, 0, {}, {}, raw({0, 0x7C, 0xE0, 0x03, 0x1F, 0, 0xFF, 0x7F})},
         {R, G, B, W}},
        {"32-bit with an alpha mask in a V5 header: transparent is white",
         {124,
          4,
          1,
          32,
          3,
          {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
          {},
          raw({0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0})},
         {R, W, K, W}},
        {"32-bit without masks ignores the fourth byte",
         {40, 4, 1, 32, 0, {}, {}, raw({255, 0, 0, 0, 0, 255, 0, 7, 0, 0, 255, 0, 0, 0, 0, 0})},
         {B, G, R, K}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bmp.bytes();
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        ASSERT_TRUE(looksLikeBmp(data, bytes.size()));
        auto pixels = bmpPixels(data, bytes.size());
        ASSERT_TRUE(pixels.has_value());
        // The count is width times the height's magnitude, for example 4 by 3 giving 12 for the
        // RLE8 case, which is what the expected list holds.
        EXPECT_EQ(*pixels, std::int64_t(c.expected.size()));
        Pix* pix = decodeBmp(data, bytes.size());
        ASSERT_NE(pix, nullptr);
        EXPECT_EQ(shown(pix), c.expected);
        // Each decoded image belongs to the test and is destroyed before the next case.
        pixDestroy(&pix);
    }
}

// Every variant starts from a valid 4 by 1 RLE8 file and changes one field. A top-down height, 24
// bits with compression 1, compression 4 and a zero width must each make bmpPixels return none.
TEST(Bmp, RefusesWhatItCannotLayOut) {
    Bmp rle{40, 4, 1, 8, 1, {}, {K}, raw({4, 0, 0, 1})};
    Bmp topDownRle = rle;
    topDownRle.height = -1;
    Bmp wrongDepth = rle;
    wrongDepth.bits = 24;
    Bmp jpegInside = rle;
    jpegInside.compression = 4;
    Bmp noWidth = rle;
    noWidth.width = 0;
    // Two 24-bit rows of width 4 need 2 × 12 = 24 bytes; 20 leaves the second row short, so
    // decoding must return null.
    Bmp shortRows{40, 4, 2, 24, 0, {}, {}, std::string(20, '\0')};
    for (const Bmp& bmp : {topDownRle, wrongDepth, jpegInside, noWidth}) {
        std::string bytes = bmp.bytes();
        EXPECT_FALSE(bmpPixels(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    std::string bytes = shortRows.bytes();
    EXPECT_EQ(decodeBmp(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              nullptr);
    std::string unknownHeader = rle.bytes();
    // Offset 14 is the first byte of the info header's size, just after the 14-byte file header;
    // 41 is no known header size.
    unknownHeader[14] = 41;
    EXPECT_FALSE(looksLikeBmp(reinterpret_cast<const std::uint8_t*>(unknownHeader.data()),
                              unknownHeader.size()));
}

}  // namespace
}  // namespace imageio
