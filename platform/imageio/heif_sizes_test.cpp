#include "platform/imageio/heif_sizes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/imageio/heif.h"
#include "platform/imageio/testing/heif_writer.h"

namespace imageio {
namespace {

const std::uint8_t* bytesOf(const std::string& bytes) {
    return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

std::string picture(int width, int height, bool avif) {
    testing::HeifPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colour = [](int x, int y) {
        return testing::Rgb{std::uint8_t(x * 3), std::uint8_t(y * 5), 90};
    };
    picture.avif = avif;
    return testing::writeHeif(picture);
}

std::string u16(unsigned v) {
    return {char(v >> 8), char(v)};
}
std::string u32(std::uint32_t v) {
    return u16(v >> 16) + u16(v & 0xFFFF);
}
std::string box(const std::string& type, const std::string& body) {
    return u32(std::uint32_t(8 + body.size())) + type + body;
}
// The body of the first box of that type in the bytes (boxes inside boxes included).
std::string bodyOf(const std::string& file, const std::string& type) {
    const std::size_t at = file.find(type);
    if (at == std::string::npos || at < 4) return "";
    const std::uint32_t size = std::uint32_t(std::uint8_t(file[at - 4])) << 24 |
                               std::uint32_t(std::uint8_t(file[at - 3])) << 16 |
                               std::uint32_t(std::uint8_t(file[at - 2])) << 8 |
                               std::uint8_t(file[at - 1]);
    return file.substr(at + 4, size - 8);
}

TEST(HeifSizes, ReadsTheCodedSizeOfHevcAndAv1Images) {
    for (const bool avif : {false, true}) {
        SCOPED_TRACE(avif ? "AVIF" : "HEIC");
        // AV1 codes the size itself; HEVC codes whole blocks (of up to 64 pixels a side).
        auto padded = [avif](int side) { return avif ? side : (side + 63) / 64 * 64; };
        for (const auto& [width, height] : {std::pair{64, 48}, std::pair{100, 30}}) {
            const std::string file = picture(width, height, avif);
            ASSERT_FALSE(file.empty());
            auto pixels = heifDecodedPixels(bytesOf(file), file.size());
            ASSERT_TRUE(pixels.has_value());
            EXPECT_GE(*pixels, width * height);
            EXPECT_LE(*pixels, std::int64_t(padded(width)) * padded(height));
        }
        const std::string file = picture(64, 48, avif);
        // Every cut of the file reads as nothing or, once the boxes that give the size are
        // whole, as the whole file does; never past its end.
        const auto whole = heifDecodedPixels(bytesOf(file), file.size());
        for (std::size_t size = 0; size < file.size(); size += 7) {
            const auto cut = heifDecodedPixels(bytesOf(file), size);
            if (cut) {
                EXPECT_EQ(cut, whole) << size;
            }
        }
    }
}

TEST(HeifSizes, AStatedSizeSmallerThanTheCodedOneDoesNotCount) {
    for (const bool avif : {false, true}) {
        SCOPED_TRACE(avif ? "AVIF" : "HEIC");
        std::string file = picture(64, 48, avif);
        // The 'ispe' property says 13 x 7.
        const std::string ispe = box("ispe", u32(0) + u32(64) + u32(48));
        const std::size_t at = file.find(ispe);
        ASSERT_NE(at, std::string::npos);
        file.replace(at, ispe.size(), box("ispe", u32(0) + u32(13) + u32(7)));
        const auto coded = heifDecodedPixels(bytesOf(picture(64, 48, avif)), file.size());
        ASSERT_TRUE(coded.has_value());
        EXPECT_EQ(heifDecodedPixels(bytesOf(file), file.size()), coded);
        EXPECT_EQ(heifPixels(bytesOf(file), file.size()), coded);
    }
}

// A grid whose canvas is far larger than its tiles, laid out by hand around the HEVC
// configuration of a file libheif wrote.
TEST(HeifSizes, AGridCountsItsCanvas) {
    const std::string tile = picture(64, 48, false);
    const std::string hvcC = bodyOf(tile, "hvcC");
    ASSERT_FALSE(hvcC.empty());
    const auto tilePixels = heifDecodedPixels(bytesOf(tile), tile.size());
    ASSERT_TRUE(tilePixels.has_value());
    auto grid = [&](std::uint32_t width, std::uint32_t height, bool wide) {
        const std::string data = std::string("\0", 1) + std::string(1, wide ? 1 : 0) +
                                 std::string(2, '\0') +
                                 (wide ? u32(width) + u32(height) : u16(width) + u16(height));
        const std::string infe1 =
            box("infe", std::string("\x02\0\0\0", 4) + u16(1) + u16(0) + "grid");
        const std::string infe2 =
            box("infe", std::string("\x02\0\0\0", 4) + u16(2) + u16(0) + "hvc1");
        const std::string meta =
            std::string(4, '\0') +
            box("hdlr", std::string(8, '\0') + "pict" + std::string(13, '\0')) +
            box("pitm", std::string(4, '\0') + u16(1)) +
            box("iinf", std::string(4, '\0') + u16(2) + infe1 + infe2) +
            // Version 1: item 1's data in 'idat' (construction method 1), 4-byte offsets and
            // lengths, no base offset.
            box("iloc", std::string("\x01\0\0\0", 4) + "\x44" + std::string(1, '\0') + u16(1) +
                            u16(1) + u16(1) + u16(0) + u16(1) + u32(0) +
                            u32(std::uint32_t(data.size()))) +
            box("idat", data) +
            box("iref", std::string(4, '\0') + box("dimg", u16(1) + u16(1) + u16(2))) +
            box("iprp", box("ipco", box("hvcC", hvcC)) +
                            box("ipma", std::string(4, '\0') + u32(1) + u16(2) + "\x01\x81"));
        return box("ftyp", "heic" + u32(0) + "mif1heic") + box("meta", meta);
    };
    const std::string small = grid(32, 24, false);
    EXPECT_EQ(heifDecodedPixels(bytesOf(small), small.size()), tilePixels) << "the tile is larger";
    const std::string huge = grid(20338, 26981, true);
    EXPECT_EQ(heifDecodedPixels(bytesOf(huge), huge.size()), 20338LL * 26981LL);
    // Without its tile's configuration the grid's size cannot be told whole: none.
    std::string noTile = huge;
    noTile.replace(noTile.find("hvcC") - 4, 8 + hvcC.size(), box("free", hvcC));
    EXPECT_EQ(heifDecodedPixels(bytesOf(noTile), noTile.size()), std::nullopt);
}

}  // namespace
}  // namespace imageio
