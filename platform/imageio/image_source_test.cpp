#include "platform/imageio/image_source.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/imageio/testing/heif_writer.h"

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
              "word.bmp", "two_lines.bmp", "word.heic", "orientation6.heic", "orientation6.tiff"}) {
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
