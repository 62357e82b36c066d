#include "platform/imageio/heif_sizes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/imageio/heif.h"
#include "platform/imageio/testing/heif_layout.h"
#include "platform/imageio/testing/heif_writer.h"
#include "tools/process_cost/process_cost.h"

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

using testing::bigEndian;
using testing::bodyOf;
using testing::box;
using testing::HeifItem;
using testing::layHeif;
using testing::reference;

// A grid's data: 16-bit sides unless they need 32.
std::string gridData(std::uint32_t width, std::uint32_t height) {
    const bool wide = width > 0xFFFF || height > 0xFFFF;
    return std::string("\0", 1) + std::string(1, wide ? 1 : 0) + std::string(2, '\0') +
           (wide ? bigEndian(width, 4) + bigEndian(height, 4)
                 : bigEndian(width, 2) + bigEndian(height, 2));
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
        const std::string ispe = box("ispe", bigEndian(0, 4) + bigEndian(64, 4) + bigEndian(48, 4));
        const std::size_t at = file.find(ispe);
        ASSERT_NE(at, std::string::npos);
        file.replace(at, ispe.size(),
                     box("ispe", bigEndian(0, 4) + bigEndian(13, 4) + bigEndian(7, 4)));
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
    auto grid = [&](std::uint32_t width, std::uint32_t height) {
        return layHeif({{1, "grid", gridData(width, height), ""}, {2, "hvc1", "", "\x81"}},
                       box("hvcC", hvcC), reference("dimg", 1, {2}));
    };
    const std::string small = grid(32, 24);
    EXPECT_EQ(heifDecodedPixels(bytesOf(small), small.size()), tilePixels) << "the tile is larger";
    const std::string huge = grid(20338, 26981);
    EXPECT_EQ(heifDecodedPixels(bytesOf(huge), huge.size()), 20338LL * 26981LL);
    // Without its tile's configuration the grid's size cannot be told whole: none.
    std::string noTile = huge;
    noTile.replace(noTile.find("hvcC") - 4, 8 + hvcC.size(), box("free", hvcC));
    EXPECT_EQ(heifDecodedPixels(bytesOf(noTile), noTile.size()), std::nullopt);
}

// An AV1 configuration whose sequence header (reduced, still picture) gives the size.
std::string av1C(std::uint32_t width, std::uint32_t height) {
    // seq_profile 0, still picture, reduced header, level 0, then 16-bit sizes: 15 in the
    // 4-bit fields of each size's bit count, then width - 1 and height - 1.
    std::uint64_t bits = 0;
    int count = 0;
    auto put = [&](std::uint64_t value, int n) {
        bits = bits << n | value;
        count += n;
    };
    put(0, 3), put(1, 1), put(1, 1), put(0, 5), put(15, 4), put(15, 4);
    put(width - 1, 16), put(height - 1, 16);
    put(0, 64 - count);
    std::string header;
    for (int shift = 56; shift >= 0; shift -= 8) header += char(bits >> shift & 0xFF);
    // av1C's four bytes, then one sequence header OBU with its size.
    return box("av1C", std::string("\x81\0\0\0", 4) + "\x0A" + char(header.size()) + header);
}

std::string alphaType() {
    return box("auxC", std::string(4, '\0') + "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha" +
                           std::string(1, '\0'));
}

// Derived images, shared inputs, alpha images and sizes at the ends of their ranges, each laid by
// hand around the HEVC configuration of a 64 x 48 tile libheif wrote.
TEST(HeifSizes, SizesEveryItemOnceAndCountsWhatDecodingMakes) {
    const std::string tile = picture(64, 48, false);
    const std::string hvcC = box("hvcC", bodyOf(tile, "hvcC"));
    const auto tilePixels = heifDecodedPixels(bytesOf(tile), tile.size());
    ASSERT_TRUE(tilePixels.has_value());
    // Property 1 is the tile's configuration, 2 a 12,288 x 12,288 AV1 configuration, 3 the
    // alpha type and 4 a depth type.
    const std::string properties =
        hvcC + av1C(12288, 12288) + alphaType() +
        box("auxC", std::string(4, '\0') + "urn:mpeg:hevc:2015:auxid:2" + std::string(1, '\0'));
    const std::vector<std::uint16_t> thousandTwos(1000, 2), thousandThrees(1000, 3),
        thousandFours(1000, 4), thousandFives(1000, 5);
    const auto tiles = [](std::size_t count) { return std::vector<std::uint16_t>(count, 2); };
    // A file of the primary image and `count` items more, none of them used.
    std::vector<HeifItem> manyItems{{1, "hvc1", "", "\x81"}};
    for (std::uint16_t id = 2; id <= kMaxHeifItems + 1; ++id)
        manyItems.push_back({id, "Exif", "", ""});
    struct Case {
        const char* name;
        std::vector<HeifItem> items;
        std::string references;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        // Sized at once, each item once; decoding it would decode 10^12 tiles.
        {"four levels of grids, each input a thousand times the same item",
         {{1, "grid", gridData(32, 32), ""},
          {2, "grid", gridData(32, 32), ""},
          {3, "grid", gridData(32, 32), ""},
          {4, "grid", gridData(32, 32), ""},
          {5, "hvc1", "", "\x81"}},
         reference("dimg", 1, thousandTwos) + reference("dimg", 2, thousandThrees) +
             reference("dimg", 3, thousandFours) + reference("dimg", 4, thousandFives),
         std::nullopt},
        {"four levels of grids, each input four times the same item: 256 tiles",
         {{1, "grid", gridData(32, 32), ""},
          {2, "grid", gridData(32, 32), ""},
          {3, "grid", gridData(32, 32), ""},
          {4, "grid", gridData(32, 32), ""},
          {5, "hvc1", "", "\x81"}},
         reference("dimg", 1, {2, 2, 2, 2}) + reference("dimg", 2, {3, 3, 3, 3}) +
             reference("dimg", 3, {4, 4, 4, 4}) + reference("dimg", 4, {5, 5, 5, 5}),
         tilePixels},
        {"as many tiles as decoding may decode",
         {{1, "grid", gridData(32, 32), ""}, {2, "hvc1", "", "\x81"}},
         reference("dimg", 1, tiles(kMaxHeifCodedImages)),
         tilePixels},
        {"one tile more",
         {{1, "grid", gridData(32, 32), ""}, {2, "hvc1", "", "\x81"}},
         reference("dimg", 1, tiles(kMaxHeifCodedImages + 1)),
         std::nullopt},
        {"as many tiles, and an alpha beside them",
         {{1, "grid", gridData(32, 32), ""}, {2, "hvc1", "", "\x81"}, {3, "hvc1", "", "\x81\x83"}},
         reference("dimg", 1, tiles(kMaxHeifCodedImages)) + reference("auxl", 3, {1}),
         std::nullopt},
        {"more items than a photo lists", manyItems, "", std::nullopt},
        {"five levels: deeper than decoding goes",
         {{1, "grid", gridData(32, 32), ""},
          {2, "grid", gridData(32, 32), ""},
          {3, "grid", gridData(32, 32), ""},
          {4, "grid", gridData(32, 32), ""},
          {5, "iden", "", ""},
          {6, "hvc1", "", "\x81"}},
         reference("dimg", 1, {2}) + reference("dimg", 2, {3}) + reference("dimg", 3, {4}) +
             reference("dimg", 4, {5}) + reference("dimg", 5, {6}),
         std::nullopt},
        {"a grid that is its own input's input",
         {{1, "grid", gridData(32, 32), ""}, {2, "grid", gridData(32, 32), ""}},
         reference("dimg", 1, {2}) + reference("dimg", 2, {1}),
         std::nullopt},
        {"a canvas of two 32-bit sides",
         {{1, "grid", gridData(0xFFFFFFFF, 0xFFFFFFFF), ""}, {2, "hvc1", "", "\x81"}},
         reference("dimg", 1, {2}),
         INT64_MAX},
        {"a small image with a 12,288 x 12,288 alpha",
         {{1, "hvc1", "", "\x81"}, {2, "av01", "", "\x82\x83"}},
         reference("auxl", 2, {1}),
         12288LL * 12288LL},
        {"the alpha of a grid",
         {{1, "grid", gridData(32, 32), ""}, {2, "hvc1", "", "\x81"}, {3, "av01", "", "\x82\x83"}},
         reference("dimg", 1, {2}) + reference("auxl", 3, {1}),
         12288LL * 12288LL},
        {"a depth image, decoded only on request",
         {{1, "hvc1", "", "\x81"}, {2, "av01", "", "\x82\x84"}},
         reference("auxl", 2, {1}),
         tilePixels},
        {"an alpha image of no size",
         {{1, "hvc1", "", "\x81"}, {2, "av01", "", "\x83"}},
         reference("auxl", 2, {1}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = layHeif(c.items, properties, c.references);
        const auto cost = tessel::testing::costInChild(
            [&] { return heifDecodedPixels(bytesOf(file), file.size()) == c.expected; },
            std::chrono::seconds(60));
        ASSERT_TRUE(cost.finished) << "still sizing after a minute";
        EXPECT_TRUE(cost.answer);
        EXPECT_EQ(heifDecodedPixels(bytesOf(file), file.size()), c.expected);
    }
}

}  // namespace
}  // namespace imageio
