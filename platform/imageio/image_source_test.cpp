#include "platform/imageio/image_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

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
    for (const char* name : {"word.png", "word.jpg", "word.gif", "word.tiff", "word.webp"}) {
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
             {"word.png", "word.jpg", "word.gif", "word.tiff", "word.webp", "orientation6.jpg"}) {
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
