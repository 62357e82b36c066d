#include "platform/imageio/tiff.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace imageio {
namespace {

constexpr int kWidth = 40, kHeight = 24;

// The colour the test images hold at (x, y), and their alpha there: opaque but for one column.
std::array<std::uint8_t, 4> pixelAt(int x, int y) {
    return {std::uint8_t(x * 6), std::uint8_t(y * 10), 100, std::uint8_t(x == 3 ? 0 : 255)};
}

struct Layout {
    const char* name;
    bool big = false, tiled = false, planar = false, alpha = false;
    int orientation = 0;  // 0: no tag
};

// A TIFF written by libtiff as the layout says.
std::string writeTiff(const Layout& layout) {
    char path[] = "/tmp/tiff_test_XXXXXX";
    const int fd = ::mkstemp(path);
    ::close(fd);
    TIFF* tiff = TIFFOpen(path, layout.big ? "w8" : "w");
    EXPECT_NE(tiff, nullptr);
    const int samples = layout.alpha ? 4 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (layout.alpha) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (layout.orientation != 0) TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    auto sample = [&](int x, int y, int s) {
        return x < kWidth && y < kHeight ? pixelAt(x, y)[std::size_t(s)] : 0;
    };
    if (layout.tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
        std::vector<std::uint8_t> tile(16 * 16 * std::size_t(samples));
        for (int plane = 0; plane < (layout.planar ? samples : 1); ++plane)
            for (int ty = 0; ty < kHeight; ty += 16)
                for (int tx = 0; tx < kWidth; tx += 16) {
                    std::size_t at = 0;
                    for (int y = ty; y < ty + 16; ++y)
                        for (int x = tx; x < tx + 16; ++x)
                            for (int s = layout.planar ? plane : 0;
                                 s < (layout.planar ? plane + 1 : samples); ++s)
                                tile[at++] = sample(x, y, s);
                    EXPECT_GE(TIFFWriteTile(tiff, tile.data(), std::uint32_t(tx), std::uint32_t(ty),
                                            0, std::uint16_t(plane)),
                              0);
                }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 5);
        std::vector<std::uint8_t> row(kWidth * std::size_t(samples));
        for (int plane = 0; plane < (layout.planar ? samples : 1); ++plane)
            for (int y = 0; y < kHeight; ++y) {
                std::size_t at = 0;
                for (int x = 0; x < kWidth; ++x)
                    for (int s = layout.planar ? plane : 0;
                         s < (layout.planar ? plane + 1 : samples); ++s)
                        row[at++] = sample(x, y, s);
                EXPECT_EQ(
                    TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), std::uint16_t(plane)), 1);
            }
    }
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ::unlink(path);
    return bytes.str();
}

const std::uint8_t* bytesOf(const std::string& bytes) {
    return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

TEST(Tiff, ReadsStripsTilesAndPlanesAsStoredWithAlphaOnWhite) {
    const Layout layouts[] = {
        {"strips"},
        {"tiles", false, true},
        {"planes", false, false, true},
        {"tiled planes with alpha", false, true, true, true},
        {"strips with alpha", false, false, false, true},
        {"BigTIFF", true},
        {"turned by its tag, which the decoder leaves to the property", false, false, false, false,
         3},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string tiff = writeTiff(layout);
        EXPECT_EQ(tiffPixels(bytesOf(tiff), tiff.size()), kWidth * kHeight);
        Pix* pix = decodeTiff(bytesOf(tiff), tiff.size());
        ASSERT_NE(pix, nullptr);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                l_int32 r = 0, g = 0, b = 0;
                pixGetRGBPixel(pix, x, y, &r, &g, &b);
                const auto stored = pixelAt(x, y);
                std::array<l_int32, 3> expected = {stored[0], stored[1], stored[2]};
                if (layout.alpha && stored[3] == 0) expected = {255, 255, 255};
                ASSERT_EQ((std::array<l_int32, 3>{r, g, b}), expected) << x << "," << y;
            }
        pixDestroy(&pix);
    }
}

TEST(Tiff, ReadsTheOrientationTagWhateverItsTypeAndInBigTiff) {
    EXPECT_EQ(tiffOrientation(nullptr, 0), std::nullopt);
    const std::string none = writeTiff({"no tag"});
    EXPECT_EQ(tiffOrientation(bytesOf(none), none.size()), std::nullopt);
    const std::string big = writeTiff({"BigTIFF", true, false, false, false, 6});
    EXPECT_EQ(tiffOrientation(bytesOf(big), big.size()), 6);
    std::string classic = writeTiff({"classic", false, false, false, false, 8});
    EXPECT_EQ(tiffOrientation(bytesOf(classic), classic.size()), 8);
    // The same entry stored as a LONG (type 4), as some writers store it: tag 274, type 3,
    // count 1, value 8 becomes type 4 with the same four value bytes.
    const std::string shortEntry("\x12\x01\x03\x00\x01\x00\x00\x00\x08\x00\x00\x00", 12);
    const std::size_t at = classic.find(shortEntry);
    ASSERT_NE(at, std::string::npos);
    classic[at + 2] = 4;
    EXPECT_EQ(tiffOrientation(bytesOf(classic), classic.size()), 8);
}

}  // namespace
}  // namespace imageio
