#include "platform/imageio/tiff.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/process_cost/process_cost.h"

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

// Closes a TIFF being written to the file at path and gives the file's bytes, the file removed.
std::string closeAndTake(TIFF* tiff, const char* path) {
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ::unlink(path);
    return bytes.str();
}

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
    return closeAndTake(tiff, path);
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

namespace imageio {
namespace {

// A one-strip TIFF written by libtiff: `samples` samples a pixel of `bits` bits in `format`,
// `sample(x, y, s)` each (as its bits, for floats), the last an alpha of `alphaKind` when that
// is not 0, and for a palette image `palette` (red, then green, then blue, 2^bits entries each).
struct Samples {
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, bits = 8, format = SAMPLEFORMAT_UINT;
    std::uint16_t samples = 1, alphaKind = 0, predictor = 0, compression = COMPRESSION_NONE;
    int width = 16, height = 16;
    std::function<std::uint64_t(int x, int y, int s)> sample;
    std::vector<std::uint16_t> palette;
};

std::string writeSamples(const Samples& image) {
    char path[] = "/tmp/tiff_test_XXXXXX";
    const int fd = ::mkstemp(path);
    ::close(fd);
    TIFF* tiff = TIFFOpen(path, "w");
    EXPECT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, image.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, image.format);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, image.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, image.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, image.height);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, image.compression);
    if (image.predictor != 0) TIFFSetField(tiff, TIFFTAG_PREDICTOR, image.predictor);
    if (image.alphaKind != 0) {
        const std::uint16_t extra[] = {image.alphaKind};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (!image.palette.empty()) {
        const std::size_t n = image.palette.size() / 3;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, image.palette.data(), image.palette.data() + n,
                     image.palette.data() + 2 * n);
    }
    // Samples packed from each row's first bit, most significant first; wider ones in the
    // machine's order, which libtiff writes as the file's.
    const std::size_t rowBytes = (std::size_t(image.width) * image.samples * image.bits + 7) / 8;
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < image.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < image.width; ++x)
            for (int s = 0; s < image.samples; ++s) {
                const std::uint64_t value = image.sample(x, y, s);
                const std::size_t index = std::size_t(x) * image.samples + std::size_t(s);
                if (image.bits % 8 == 0) {
                    std::memcpy(row.data() + index * image.bits / 8,
                                reinterpret_cast<const std::uint8_t*>(&value), image.bits / 8);
                } else {
                    for (int b = 0; b < image.bits; ++b) {
                        const std::size_t bit = index * image.bits + std::size_t(b);
                        if (value >> (image.bits - 1 - b) & 1) row[bit / 8] |= 0x80 >> (bit % 8);
                    }
                }
            }
        EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0), 1);
    }
    return closeAndTake(tiff, path);
}

// Each pixel's red, green and blue.
std::vector<std::array<l_int32, 3>> coloursOf(Pix* pix) {
    std::vector<std::array<l_int32, 3>> colours;
    for (int y = 0; y < pixGetHeight(pix); ++y)
        for (int x = 0; x < pixGetWidth(pix); ++x) {
            l_int32 r = 0, g = 0, b = 0;
            pixGetRGBPixel(pix, x, y, &r, &g, &b);
            colours.push_back({r, g, b});
        }
    return colours;
}

// Grey (8 and 16 bits) and palette images with alpha are laid on white exactly as libtiff's RGBA
// reader lays RGB with alpha, associated or not: every grey level at every alpha, and the
// platform's example, grey 127 at alpha 128 unassociated, 191.
TEST(Tiff, LaysGreyAndPaletteWithAlphaOnWhiteAsLibtiffLaysRgb) {
    for (const std::uint16_t kind : {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_ASSOCALPHA}) {
        SCOPED_TRACE(kind == EXTRASAMPLE_UNASSALPHA ? "unassociated" : "associated");
        // Grey x * 17 at alpha y * 17, premultiplied when associated.
        auto alphaAt = [](int, int y) { return std::uint64_t(y * 17); };
        auto greyAt = [&](int x, int y) {
            const std::uint64_t grey = std::uint64_t(x * 17);
            return kind == EXTRASAMPLE_ASSOCALPHA ? grey * alphaAt(x, y) / 255 : grey;
        };
        Samples rgb;
        rgb.photometric = PHOTOMETRIC_RGB;
        rgb.samples = 4;
        rgb.alphaKind = kind;
        rgb.sample = [&](int x, int y, int s) { return s < 3 ? greyAt(x, y) : alphaAt(x, y); };
        const std::string rgbFile = writeSamples(rgb);
        // The reference: libtiff's own raster, laid on white as its pixels' alpha leaves them.
        std::vector<std::uint32_t> raster(16 * 16);
        char path[] = "/tmp/tiff_test_XXXXXX";
        const int fd = ::mkstemp(path);
        ASSERT_EQ(::write(fd, rgbFile.data(), rgbFile.size()), ssize_t(rgbFile.size()));
        ::close(fd);
        TIFF* opened = TIFFOpen(path, "r");
        ASSERT_NE(opened, nullptr);
        ASSERT_EQ(TIFFReadRGBAImageOriented(opened, 16, 16, raster.data(), ORIENTATION_TOPLEFT, 0),
                  1);
        TIFFClose(opened);
        ::unlink(path);
        std::vector<std::array<l_int32, 3>> expected;
        for (const std::uint32_t abgr : raster) {
            const auto white = [&](std::uint32_t c) {
                return l_int32(std::min<std::uint32_t>(255, c + 255 - TIFFGetA(abgr)));
            };
            expected.push_back(
                {white(TIFFGetR(abgr)), white(TIFFGetG(abgr)), white(TIFFGetB(abgr))});
        }

        Samples grey8;
        grey8.samples = 2;
        grey8.alphaKind = kind;
        grey8.sample = [&](int x, int y, int s) { return s == 0 ? greyAt(x, y) : alphaAt(x, y); };
        Samples grey16 = grey8;
        grey16.bits = 16;
        grey16.sample = [&](int x, int y, int s) { return 257 * grey8.sample(x, y, s); };
        // A palette of the 16 grey levels, 16-bit, and indices 0 to 15.
        Samples palette;
        palette.photometric = PHOTOMETRIC_PALETTE;
        palette.samples = 2;
        palette.alphaKind = kind;
        palette.palette.assign(3 * 256, 0);
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c)
                palette.palette[std::size_t(c * 256 + i)] = std::uint16_t(257 * 17 * i);
        palette.sample = [&](int x, int y, int s) {
            return s == 0 ? std::uint64_t(x) : alphaAt(x, y);
        };
        struct Case {
            const char* name;
            const Samples& image;
        };
        std::vector<Case> cases{{"8-bit grey", grey8}, {"16-bit grey", grey16}};
        // A palette's colours are never premultiplied.
        if (kind == EXTRASAMPLE_UNASSALPHA) cases.push_back({"palette", palette});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string file = writeSamples(c.image);
            Pix* pix = decodeTiff(bytesOf(file), file.size());
            ASSERT_NE(pix, nullptr);
            EXPECT_EQ(coloursOf(pix), expected);
            pixDestroy(&pix);
        }
    }
}

}  // namespace
}  // namespace imageio

namespace imageio {
namespace {

std::uint64_t bitsOf(float value) {
    std::uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    return word;
}

// An image of one strip too tall to decode whole (4,200 rows of 4,200 grey bytes: 17.6 MB) is
// read row by row, to the same pixels.
TEST(Tiff, ReadsATallStripRowByRow) {
    Samples tall;
    tall.width = tall.height = 4200;
    tall.compression = COMPRESSION_ADOBE_DEFLATE;
    tall.sample = [](int x, int y, int) { return std::uint64_t((x + 3 * y) % 256); };
    const std::string file = writeSamples(tall);
    Pix* pix = decodeTiff(bytesOf(file), file.size());
    ASSERT_NE(pix, nullptr);
    for (int y = 0; y < tall.height; y += 7)
        for (int x = 0; x < tall.width; x += 5) {
            l_int32 r = 0, g = 0, b = 0;
            pixGetRGBPixel(pix, x, y, &r, &g, &b);
            const auto grey = l_int32(tall.sample(x, y, 0));
            ASSERT_EQ((std::array<l_int32, 3>{r, g, b}), (std::array<l_int32, 3>{grey, grey, grey}))
                << x << "," << y;
        }
    pixDestroy(&pix);
}

// Samples deeper than 8 bits, or packed, or floating point (with libtiff's float predictor too)
// are reduced to 8 bits, to the nearest: grey levels 0 to 255 across, stored in each kind.
TEST(Tiff, ReducesEveryDepthAndFloatToEightBits) {
    auto levelAt = [](int x, int y) { return std::uint64_t((y * 16 + x) % 256); };
    auto scaled = [&](int bits) {
        return [=](int x, int y, int) {
            const std::uint64_t top = (std::uint64_t(1) << bits) - 1;
            return (levelAt(x, y) * top + 127) / 255;
        };
    };
    auto real = [&](int x, int y, int) { return bitsOf(float(levelAt(x, y)) / 255.0f); };
    struct Case {
        const char* name;
        Samples image;
        std::function<l_int32(int x, int y)> expected;
    };
    auto level = [&](int x, int y) { return l_int32(levelAt(x, y)); };
    std::vector<Case> cases;
    for (const std::uint16_t bits : {1, 2, 4, 10, 12, 14, 16}) {
        Samples grey;
        grey.bits = bits;
        grey.sample = scaled(bits);
        // Fewer than 8 bits keep fewer levels, each a whole step of 255 / (2^bits - 1).
        const std::uint64_t step = bits < 8 ? 255 / ((1 << bits) - 1) : 0;
        cases.push_back({"grey", grey, [=](int x, int y) {
                             return bits < 8 ? l_int32(scaled(bits)(x, y, 0) * step) : level(x, y);
                         }});
    }
    Samples floats;
    floats.photometric = PHOTOMETRIC_RGB;
    floats.samples = 3;
    floats.bits = 32;
    floats.format = SAMPLEFORMAT_IEEEFP;
    floats.sample = real;
    cases.push_back({"32-bit float RGB", floats, level});
    Samples predicted = floats;
    predicted.compression = COMPRESSION_ADOBE_DEFLATE;
    predicted.predictor = PREDICTOR_FLOATINGPOINT;
    cases.push_back({"32-bit float RGB, float predictor", predicted, level});
    Samples outOfRange = floats;
    outOfRange.sample = [&](int x, int y, int) {
        return bitsOf(levelAt(x, y) < 128 ? -1.0f : 2.0f);
    };
    cases.push_back({"float below 0 and above 1", outOfRange,
                     [&](int x, int y) { return levelAt(x, y) < 128 ? 0 : 255; }});
    for (const std::uint16_t bits : {12, 16}) {
        // Ink: none but black, as much as the level leaves dark.
        Samples cmyk;
        cmyk.photometric = PHOTOMETRIC_SEPARATED;
        cmyk.samples = 4;
        cmyk.bits = bits;
        cmyk.sample = [=](int x, int y, int s) {
            const std::uint64_t top = (std::uint64_t(1) << bits) - 1;
            return s < 3 ? 0 : top - scaled(bits)(x, y, 0);
        };
        cases.push_back({"CMYK", cmyk, level});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.image.bits) + " bits");
        const std::string file = writeSamples(c.image);
        Pix* pix = decodeTiff(bytesOf(file), file.size());
        ASSERT_NE(pix, nullptr);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                l_int32 r = 0, g = 0, b = 0;
                pixGetRGBPixel(pix, x, y, &r, &g, &b);
                const l_int32 expected = c.expected(x, y);
                ASSERT_EQ((std::array<l_int32, 3>{r, g, b}),
                          (std::array<l_int32, 3>{expected, expected, expected}))
                    << x << "," << y;
            }
        pixDestroy(&pix);
    }
}

// A planar grey image listing 255 planes beside its grey one (1,000 x 1,000, 250 KB packed): only
// the grey plane is decoded, where decoding every plane took 260 MB. Its cost is measured in a
// process of its own.
TEST(Tiff, DecodesOnlyThePlanesAPixelIsMadeOf) {
    constexpr int kSide = 1000, kPlanes = 256;
    char path[] = "/tmp/tiff_test_XXXXXX";
    ::close(::mkstemp(path));
    TIFF* tiff = TIFFOpen(path, "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kPlanes);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kSide);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    auto grey = [](int x, int y) { return std::uint8_t((x + y) % 256); };
    std::vector<std::uint8_t> row(kSide);
    for (int plane = 0; plane < kPlanes; ++plane)
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) row[std::size_t(x)] = plane == 0 ? grey(x, y) : 255;
            ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), std::uint16_t(plane)),
                      1);
        }
    const std::string file = closeAndTake(tiff, path);
    const auto cost = tessel::testing::costInChild([&] {
        Pix* pix = decodeTiff(bytesOf(file), file.size());
        if (pix == nullptr) return false;
        bool same = true;
        for (int y = 0; y < kSide; y += 97)
            for (int x = 0; x < kSide; x += 89) {
                l_int32 r = 0, g = 0, b = 0;
                pixGetRGBPixel(pix, x, y, &r, &g, &b);
                same = same && r == grey(x, y) && g == r && b == r;
            }
        pixDestroy(&pix);
        return same;
    });
    ASSERT_TRUE(cost.finished);
    EXPECT_TRUE(cost.answer) << "read as its grey plane";
    ::testing::Test::RecordProperty("peak KB", std::to_string(cost.peakGrowthKb));
    // The image is 4 MB and its plane's strip 1 MB: far less with a sanitizer's shadow too.
    EXPECT_LT(cost.peakGrowthKb, 64 << 10);
}

}  // namespace
}  // namespace imageio
