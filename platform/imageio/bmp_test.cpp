#include "platform/imageio/bmp.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <string>
#include <vector>

namespace imageio {
namespace {

void put16(std::string& out, std::uint32_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8 & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One hand-made BMP file: a header of the given size, then masks (a 40-byte header's bit
// fields), the palette (blue, green, red, reserved) and the pixel data.
struct Bmp {
    std::uint32_t headerSize = 40;
    std::int32_t width = 0, height = 0;
    std::uint32_t bits = 8, compression = 0;
    std::vector<std::uint32_t> masks;    // red, green, blue(, alpha)
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    std::string pixels;

    std::string bytes() const {
        std::string info;
        if (headerSize == 12) {
            put16(info, std::uint32_t(width));
            put16(info, std::uint32_t(height));
            put16(info, 1);
            put16(info, bits);
        } else {
            put32(info, std::uint32_t(width));
            put32(info, std::uint32_t(height));
            put16(info, 1);
            put16(info, bits);
            put32(info, compression);
            put32(info, std::uint32_t(pixels.size()));
            put32(info, 2835);
            put32(info, 2835);
            put32(info, std::uint32_t(palette.size()));
            put32(info, 0);
            std::string masksField;
            for (std::uint32_t m : masks) put32(masksField, m);
            // Later headers hold the masks; a 40-byte header is followed by them.
            if (headerSize > 40) masksField.resize(headerSize - 4 - 36, '\0');
            info += masksField;
        }
        std::string table;
        for (std::uint32_t colour : palette) {
            table += char(colour & 0xFF);
            table += char(colour >> 8 & 0xFF);
            table += char(colour >> 16 & 0xFF);
            if (headerSize != 12) table += '\0';
        }
        std::string out = "BM";
        std::uint32_t offset = 14 + 4 + std::uint32_t(info.size() + table.size());
        put32(out, offset + std::uint32_t(pixels.size()));
        put32(out, 0);
        put32(out, offset);
        put32(out, headerSize);
        return out + info + table + pixels;
    }
};

// The decoded image as 0xRRGGBB values, top row first.
std::vector<std::uint32_t> shown(Pix* pix) {
    std::vector<std::uint32_t> colours;
    for (int y = 0; y < pixGetHeight(pix); ++y)
        for (int x = 0; x < pixGetWidth(pix); ++x) {
            l_int32 r, g, b;
            pixGetRGBPixel(pix, x, y, &r, &g, &b);
            colours.push_back(std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b));
        }
    return colours;
}

std::string raw(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += char(b);
    return out;
}

constexpr std::uint32_t W = 0xFFFFFF, K = 0x000000, R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;

TEST(Bmp, DecodesEveryLayoutUpright) {
    struct Case {
        const char* name;
        Bmp bmp;
        std::vector<std::uint32_t> expected;  // 4 wide, top row first
    };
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
        EXPECT_EQ(*pixels, std::int64_t(c.expected.size()));
        Pix* pix = decodeBmp(data, bytes.size());
        ASSERT_NE(pix, nullptr);
        EXPECT_EQ(shown(pix), c.expected);
        pixDestroy(&pix);
    }
}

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
    Bmp shortRows{40, 4, 2, 24, 0, {}, {}, std::string(20, '\0')};
    for (const Bmp& bmp : {topDownRle, wrongDepth, jpegInside, noWidth}) {
        std::string bytes = bmp.bytes();
        EXPECT_FALSE(bmpPixels(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    std::string bytes = shortRows.bytes();
    EXPECT_EQ(decodeBmp(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              nullptr);
    std::string unknownHeader = rle.bytes();
    unknownHeader[14] = 41;
    EXPECT_FALSE(looksLikeBmp(reinterpret_cast<const std::uint8_t*>(unknownHeader.data()),
                              unknownHeader.size()));
}

}  // namespace
}  // namespace imageio
