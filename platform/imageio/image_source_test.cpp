#include "platform/imageio/image_source.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/imageio/testing/bombs.h"
#include "platform/imageio/testing/heif_writer.h"
#include "tools/process_cost/process_cost.h"

namespace imageio {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TESSEL_FILES_TESTDATA) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::unique_ptr<ImageSource> sourceOf(const std::string& bytes) {
    return ImageSource::createWithData(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size());
}

TEST(ImageSource, DecodesTheFirstImageOfEachFormat) {
    for (const char* name :
         {"word.png", "word.jpg", "word.gif", "word.tiff", "word.webp", "word.bmp", "word.heic"}) {
        SCOPED_TRACE(name);
        std::string bytes = fixture(name);
        ASSERT_FALSE(bytes.empty());
        auto source = sourceOf(bytes);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->count(), 1u);
        auto image = source->createImageAtIndex(0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width(), 600);
        EXPECT_EQ(image->height(), 150);
        EXPECT_EQ(source->createImageAtIndex(1), nullptr);
    }
}

// A colour PNG is widened in place from three bytes a pixel to a word; an odd width leaves
// padding at the row ends. Pixels with an alpha channel are laid on white: an opaque one keeps
// its colour, a transparent one is white.
TEST(ImageSource, DecodesColourPngsPixelForPixel) {
    constexpr int kWidth = 5, kHeight = 3;
    auto colourAt = [](int x, int y) {
        return std::array<l_int32, 3>{40 * x + 10, 100 * y + 7, 255 - 30 * x - 50 * y};
    };
    for (const bool withAlpha : {false, true}) {
        SCOPED_TRACE(withAlpha ? "RGBA" : "RGB");
        Pix* made = pixCreate(kWidth, kHeight, 32);
        ASSERT_NE(made, nullptr);
        if (withAlpha) pixSetSpp(made, 4);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const auto [r, g, b] = colourAt(x, y);
                l_uint32 pixel = 0;
                // Column 0 opaque, column 1 transparent, the others half.
                composeRGBAPixel(r, g, b, x == 0 ? 255 : x == 1 ? 0 : 128, &pixel);
                pixSetPixel(made, x, y, pixel);
            }
        l_uint8* written = nullptr;
        size_t size = 0;
        ASSERT_EQ(pixWriteMem(&written, &size, made, IFF_PNG), 0);
        pixDestroy(&made);
        const std::string bytes(reinterpret_cast<const char*>(written), size);
        lept_free(written);

        auto image = sourceOf(bytes)->createImageAtIndex(0);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(pixGetDepth(image->pix()), 32);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (withAlpha && x > 1) continue;  // blended: libpng's arithmetic
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                l_int32 r = 0, g = 0, b = 0;
                pixGetRGBPixel(image->pix(), x, y, &r, &g, &b);
                const std::array<l_int32, 3> expected =
                    withAlpha && x == 1 ? std::array<l_int32, 3>{255, 255, 255} : colourAt(x, y);
                EXPECT_EQ((std::array<l_int32, 3>{r, g, b}), expected);
            }
    }
}

TEST(ImageSource, RefusesWhatIsNoImageOfAKnownFormat) {
    for (std::string bytes :
         {std::string("plain text, not an image"), std::string("BM\0\0", 4), std::string()})
        EXPECT_EQ(sourceOf(bytes), nullptr);
    EXPECT_EQ(ImageSource::createWithData(nullptr, 10), nullptr);
    // A PNG signature without a header is a source without images.
    auto headless = sourceOf(fixture("word.png").substr(0, 12));
    ASSERT_NE(headless, nullptr);
    EXPECT_EQ(headless->count(), 0u);
    EXPECT_EQ(headless->createImageAtIndex(0), nullptr);
}

TEST(ImageSource, RefusesAnImageAboveThePixelBoundBeforeDecodingIt) {
    // 80 megapixels, 1 bit each: 10 MB decoded, which would succeed if it were attempted.
    auto source = sourceOf(fixture("huge.png"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->count(), 1u);
    EXPECT_EQ(source->createImageAtIndex(0), nullptr);
}

TEST(ImageSource, ReadsTheOrientationFromTheMetadata) {
    auto turned = sourceOf(fixture("orientation6.jpg"));
    ASSERT_NE(turned, nullptr);
    auto orientation = turned->copyPropertiesAtIndex(0).orientation;
    ASSERT_TRUE(orientation.has_value());
    EXPECT_EQ(*orientation, PropertyValue(std::int64_t(6)));
    auto plain = sourceOf(fixture("word.png"));
    EXPECT_FALSE(plain->copyPropertiesAtIndex(0).orientation.has_value());
    EXPECT_FALSE(plain->copyPropertiesAtIndex(1).orientation.has_value());
}

TEST(ImageSource, OpensRunLengthEncodedBmpAndAvif) {
    auto bmp = sourceOf(fixture("two_lines.bmp"));
    ASSERT_NE(bmp, nullptr);
    auto image = bmp->createImageAtIndex(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 1400);
    EXPECT_EQ(image->height(), 260);
    testing::HeifPicture picture;
    picture.colour = [](int x, int) { return testing::Rgb{std::uint8_t(x * 4), 0, 0}; };
    picture.avif = true;
    auto avif = sourceOf(testing::writeHeif(picture));
    ASSERT_NE(avif, nullptr);
    auto decoded = avif->createImageAtIndex(0);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->width(), picture.width);
}

// Only the picture a HEIF file shows is handed over: an odd-sized picture cropped out of its even
// coded size, as encoders write one, and the centre of a picture.
TEST(ImageSource, HeifIsCroppedToItsCleanAperture) {
    auto colour = [](int x, int y) {
        return testing::Rgb{std::uint8_t(x * 3), std::uint8_t(y * 3), 128};
    };
    struct Case {
        const char* name;
        int width, height;
        std::optional<std::array<std::int32_t, 8>> aperture;
        int left, top, shownWidth, shownHeight;
    };
    const Case cases[] = {
        {"451 x 461 coded as 452 x 462", 452, 462,
         std::array<std::int32_t, 8>{451, 1, 461, 1, -1, 2, -1, 2}, 0, 0, 451, 461},
        {"32 x 32 in the centre of 64 x 64", 64, 64,
         std::array<std::int32_t, 8>{32, 1, 32, 1, 0, 1, 0, 1}, 16, 16, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::HeifPicture picture;
        picture.width = c.width;
        picture.height = c.height;
        picture.colour = colour;
        picture.cleanAperture = c.aperture;
        auto source = sourceOf(testing::writeHeif(picture));
        ASSERT_NE(source, nullptr);
        auto image = source->createImageAtIndex(0);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->width(), c.shownWidth);
        ASSERT_EQ(image->height(), c.shownHeight);
        // The corners show the picture's pixels at the crop's corners (within the coding's loss).
        for (auto [x, y] : {std::pair{0, 0}, std::pair{c.shownWidth - 1, c.shownHeight - 1}}) {
            l_int32 r = 0, g = 0, b = 0;
            pixGetRGBPixel(image->pix(), x, y, &r, &g, &b);
            const testing::Rgb expected = colour(c.left + x, c.top + y);
            EXPECT_NEAR(r, expected[0], 12) << x << "," << y;
            EXPECT_NEAR(g, expected[1], 12) << x << "," << y;
        }
    }
}

// Leptonica's 8-bit rendering of an image, for comparing pixels across formats and depths.
struct Grey {
    Pix* pix;
    explicit Grey(Pix* from) : pix(pixConvertTo8(from, 0)) {}
    ~Grey() { pixDestroy(&pix); }
};

TEST(ImageSource, HandsOverTheStoredPixelsOfAnOrientedTiff) {
    // The files store the upright picture turned by the inverse of their orientation.
    struct Case {
        const char* file;
        std::int64_t orientation;
        int clockwiseQuarters;  // from the upright picture to what is stored
    };
    auto upright = sourceOf(fixture("two_lines.png"))->createImageAtIndex(0);
    ASSERT_NE(upright, nullptr);
    for (Case c : {Case{"orientation3.tiff", 3, 2}, Case{"orientation6.tiff", 6, 3},
                   Case{"orientation8.tiff", 8, 1}}) {
        SCOPED_TRACE(c.file);
        auto source = sourceOf(fixture(c.file));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->copyPropertiesAtIndex(0).orientation, PropertyValue(c.orientation));
        auto image = source->createImageAtIndex(0);
        ASSERT_NE(image, nullptr);
        Pix* turned = pixRotateOrth(upright->pix(), c.clockwiseQuarters);
        Grey stored(image->pix()), expected(turned);
        pixDestroy(&turned);
        l_int32 same = 0;
        pixEqual(stored.pix, expected.pix, &same);
        EXPECT_TRUE(same);
    }
}

TEST(ImageSource, HeifOrientationIsItsRotationAndMirrorElseItsExifBlock) {
    struct Case {
        int orientation;      // written as rotation and mirror properties
        int exifOrientation;  // 0: no Exif block
        std::optional<std::int64_t> expected;
    };
    std::vector<Case> cases;
    for (int o = 2; o <= 8; ++o) cases.push_back({o, 0, o});
    cases.push_back({1, 0, std::nullopt});
    cases.push_back({6, 6, 6});  // a phone: both, the same
    cases.push_back({1, 6, 6});  // heif-enc from a turned JPEG photo: the Exif block only
    cases.push_back({8, 6, 8});  // the properties are what the image is shown by
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::pair(c.orientation, c.exifOrientation)));
        testing::HeifPicture picture;
        picture.colour = [](int x, int y) {
            return testing::Rgb{std::uint8_t(x * 4), std::uint8_t(y * 4), 128};
        };
        picture.orientation = c.orientation;
        picture.exifOrientation = c.exifOrientation;
        auto source = sourceOf(testing::writeHeif(picture));
        ASSERT_NE(source, nullptr);
        auto orientation = source->copyPropertiesAtIndex(0).orientation;
        if (c.expected) {
            EXPECT_EQ(orientation, PropertyValue(*c.expected));
        } else {
            EXPECT_FALSE(orientation.has_value());
        }
        // The image is handed over as stored, whatever it is shown as.
        auto image = source->createImageAtIndex(0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width(), picture.width);
        EXPECT_EQ(image->height(), picture.height);
    }
}

// Standard error redirected into a temporary file while `work` runs.
template <typename Work>
std::string standardErrorOf(Work&& work) {
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    int saved = dup(2);
    dup2(fileno(capture), 2);
    work();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(capture);
    std::string text;
    for (int c; (c = std::fgetc(capture)) != EOF;) text += char(c);
    std::fclose(capture);
    return text;
}

TEST(ImageSource, MalformedImagesDecodeToNothingAndPrintNothing) {
    std::mt19937 random(22);
    std::string printed = standardErrorOf([&] {
        for (const char* name :
             {"word.png", "word.jpg", "word.gif", "word.tiff", "word.webp", "orientation6.jpg",
              "word.bmp", "two_lines.bmp", "word.heic", "orientation6.heic", "orientation6.tiff",
              "word_grey12.tiff", "word_palette_alpha.tiff", "word_float_lzw.tiff",
              "word_cmyk16.tiff", "word_grey16_alpha.tiff", "word_sequence.avif",
              "word_alpha_turned.avif"}) {
            std::string bytes = fixture(name);
            for (int round = 0; round < 40; ++round) {
                std::string mutated = bytes;
                if (round % 2 == 0) {
                    mutated.resize(random() % mutated.size());
                } else {
                    for (int i = 0; i < 8; ++i) mutated[random() % mutated.size()] = char(random());
                }
                auto source = sourceOf(mutated);
                if (!source) continue;
                source->copyPropertiesAtIndex(0);
                auto image = source->createImageAtIndex(0);
                if (image) {
                    EXPECT_GT(image->width(), 0);
                }
            }
        }
    });
    EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace imageio

namespace imageio {
namespace {

// ImageMagick's 16-bit interlaced copy of the word decodes to the very pixels of its 8-bit
// original (ImageMagick widens each sample by 257, so its high byte is the 8-bit value).
TEST(ImageSource, ReadsA16BitInterlacedPngAsItsEightBitOriginal) {
    auto original = sourceOf(fixture("word.png"))->createImageAtIndex(0);
    auto wide = sourceOf(fixture("word16_interlaced.png"))->createImageAtIndex(0);
    ASSERT_NE(original, nullptr);
    ASSERT_NE(wide, nullptr);
    Pix* a = pixConvertTo32(original->pix());
    Pix* b = pixConvertTo32(wide->pix());
    l_int32 same = 0;
    pixEqual(a, b, &same);
    EXPECT_EQ(same, 1);
    pixDestroy(&a);
    pixDestroy(&b);
}

}  // namespace
}  // namespace imageio

namespace imageio {
namespace {

// Leptonica's 8-bit rendering, as Grey above, and how many of its pixels differ from another's
// by more than `by` levels.
int differing(Pix* a, Pix* b, int by) {
    Grey ga(a), gb(b);
    if (pixGetWidth(ga.pix) != pixGetWidth(gb.pix) || pixGetHeight(ga.pix) != pixGetHeight(gb.pix))
        return -1;
    int count = 0;
    for (int y = 0; y < pixGetHeight(ga.pix); ++y)
        for (int x = 0; x < pixGetWidth(ga.pix); ++x) {
            l_uint32 pa = 0, pb = 0;
            pixGetPixel(ga.pix, x, y, &pa);
            pixGetPixel(gb.pix, x, y, &pb);
            count += std::abs(int(pa) - int(pb)) > by ? 1 : 0;
        }
    return count;
}

// The word as ImageMagick stores it in deeper, packed, float and ink samples, and on
// transparent black with alpha: each decodes to word.png's pixels, to within a level (the
// alpha's antialiased edges, composited rather than drawn on white, to within a few).
TEST(ImageSource, DecodesEveryStoredKindOfTheWordAsItsPng) {
    auto original = sourceOf(fixture("word.png"))->createImageAtIndex(0);
    ASSERT_NE(original, nullptr);
    struct Case {
        const char* file;
        int tolerance;
    };
    for (const Case c :
         {Case{"word_grey12.tiff", 1}, Case{"word_cmyk12.tiff", 1}, Case{"word_cmyk16.tiff", 1},
          Case{"word_float.tiff", 1}, Case{"word_float_lzw.tiff", 1},
          Case{"word_grey16_alpha.tiff", 3}, Case{"word_alpha.tiff", 3}}) {
        SCOPED_TRACE(c.file);
        auto source = sourceOf(fixture(c.file));
        ASSERT_NE(source, nullptr);
        auto image = source->createImageAtIndex(0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(differing(image->pix(), original->pix(), c.tolerance), 0);
    }
}

// Grey 127 at alpha 128, ImageMagick's 8-bit grey TIFFs with unassociated alpha (127 stored)
// and associated (64 stored): 191 on white, as the platform lays it.
TEST(ImageSource, LaysGreyAlphaOnWhiteAssociatedOrNot) {
    for (const char* name :
         {"grey127_alpha128_unassociated.tiff", "grey127_alpha128_associated.tiff"}) {
        SCOPED_TRACE(name);
        auto image = sourceOf(fixture(name))->createImageAtIndex(0);
        ASSERT_NE(image, nullptr);
        l_int32 r = 0, g = 0, b = 0;
        pixGetRGBPixel(image->pix(), 3, 3, &r, &g, &b);
        EXPECT_EQ((std::array<l_int32, 3>{r, g, b}), (std::array<l_int32, 3>{191, 191, 191}));
    }
}

// An image sequence (main brand avis) is read by its still primary image, the first frame; an
// AVIF of the word stored turned a quarter clockwise, shown upright by a rotation that its alpha
// has too, is handed over as stored, laid on white, with its orientation property.
TEST(ImageSource, ReadsTheHeifPrimaryImageWheneverThereIsOne) {
    auto original = sourceOf(fixture("word.png"))->createImageAtIndex(0);
    ASSERT_NE(original, nullptr);
    struct Case {
        const char* file;
        std::optional<std::int64_t> orientation;
        int clockwiseQuarters;  // from the word to what is stored
    };
    for (const Case c : {Case{"word_sequence.avif", std::nullopt, 0},
                         Case{"word_alpha_turned.avif", std::int64_t(8), 1}}) {
        SCOPED_TRACE(c.file);
        auto source = sourceOf(fixture(c.file));
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->count(), 1u);
        auto image = source->createImageAtIndex(0);
        ASSERT_NE(image, nullptr);
        Pix* stored = pixRotateOrth(original->pix(), c.clockwiseQuarters);
        // AV1's loss blurs the letters' edges a little.
        const int differ = differing(image->pix(), stored, 96);
        pixDestroy(&stored);
        EXPECT_GE(differ, 0) << "the stored size";
        EXPECT_LT(differ, 600 * 150 / 200);
        const auto orientation = source->copyPropertiesAtIndex(0).orientation;
        if (c.orientation) {
            EXPECT_EQ(orientation, PropertyValue(*c.orientation));
        } else {
            EXPECT_FALSE(orientation.has_value());
        }
    }
}

// Two small files made to keep a call busy: a PNG whose 990 compressed text chunks each inflate
// to 7 MB (7 MB as a file; libpng once inflated each, twice), read as its image; an AVIF grid of
// 16,384 tiles of 64 x 32 (33.5 megapixels, within the pixel bound; libheif took a minute and
// 450 MB), refused, while one of as many tiles as are allowed is read. Their cost is measured in
// a process of its own: peak memory bounded, the time limit (before, 34 s and a minute) a guard
// against hangs only.
TEST(ImageSource, ReadsOrRefusesSmallFilesThatAskForMuchWork) {
    struct Case {
        std::string name, bytes;
        bool read;
        std::optional<long> peakKb;  // none: the decoder's own, as any image's of its size
        std::chrono::seconds limit;
    };
    const std::string png = fixture("word.png");
    const Case cases[] = {
        // The file's copy and the image: 10 MB, 40 with a sanitizer's shadow of them.
        {"990 zTXt chunks of 7 MB", testing::pngWithCompressedText(png, 990, 7 << 20), true,
         64 << 10, std::chrono::seconds(20)},
        {"a grid of 16,384 tiles", testing::avifGridOfFlatTiles(128, 128, 64, 32), false, 64 << 10,
         std::chrono::seconds(20)},
        // A second in an ordinary build, several with the sanitizers.
        {"a grid of 1,024 tiles", testing::avifGridOfFlatTiles(32, 32, 64, 32), true, std::nullopt,
         std::chrono::seconds(120)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const auto start = std::chrono::steady_clock::now();
        const auto cost = tessel::testing::costInChild(
            [&] {
                auto source = sourceOf(c.bytes);
                if (source == nullptr) return false;
                source->copyPropertiesAtIndex(0);
                return (source->createImageAtIndex(0) != nullptr) == c.read;
            },
            c.limit);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ::testing::Test::RecordProperty(c.name + " seconds", std::to_string(seconds));
        ::testing::Test::RecordProperty(c.name + " peak KB", std::to_string(cost.peakGrowthKb));
        ASSERT_TRUE(cost.finished) << "still busy after " << c.limit.count() << " s";
        EXPECT_TRUE(cost.answer) << (c.read ? "read" : "refused");
        if (c.peakKb) {
            EXPECT_LT(cost.peakGrowthKb, *c.peakKb);
        }
    }
}

}  // namespace
}  // namespace imageio
