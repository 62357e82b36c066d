// A HEIF photo's stored image turned by its orientation property is what libheif itself shows.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <libheif/heif.h>

#include <cstdlib>
#include <memory>

#include "platform/imageio/image_source.h"
#include "platform/imageio/testing/heif_writer.h"
#include "platform/vision/orientation.h"

namespace vision {
namespace {

using imageio::testing::Rgb;

// Edge of one square block, in pixels.
constexpr int kBlock = 16;  // a 4 x 3 grid of blocks, each its own colour

Rgb blockColour(int x, int y) {
    int bx = x / kBlock, by = y / kBlock;
    // bx runs 0 to 3 and by runs 0 to 2: block (3, 2) gives (240, 240, 100) and block (0, 0) gives
    // (0, 0, 230). Red differs by column and green by row, so every block has its own colour.
    return {std::uint8_t(bx * 80), std::uint8_t(by * 120), std::uint8_t(230 - bx * 30 - by * 20)};
}

// libheif's own rendering, with its rotation and mirror properties applied.
struct Shown {
    // The context is always freed; the handle and the image are released only if decoding got far
    // enough to set them.
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    ~Shown() {
        if (image != nullptr) heif_image_release(image);
        if (handle != nullptr) heif_image_handle_release(handle);
        heif_context_free(context);
    }
    bool decode(const std::string& bytes) {
        // Each step runs only if the one before succeeded. Without a copy, the bytes must outlive
        // this object, which holds because they are declared before it in the loop.
        return heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(),
                                                          nullptr)
                       .code == heif_error_Ok &&
               heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
               heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                                 nullptr)
                       .code == heif_error_Ok;
    }
};

TEST(HeifOrientation, TheStoredImageTurnedByItsPropertyIsWhatLibheifShows) {
    // All eight EXIF orientations, each written to and read back from its own picture.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        imageio::testing::HeifPicture picture;
        picture.colour = blockColour;
        picture.orientation = orientation;
        std::string bytes = imageio::testing::writeHeif(picture);
        auto source = imageio::ImageSource::createWithData(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ASSERT_NE(source, nullptr);
        auto image = source->createImageAtIndex(0);
        ASSERT_NE(image, nullptr);
        auto property = source->copyPropertiesAtIndex(0).orientation;
        // A missing orientation property counts as 1, the stored image unturned.
        std::int64_t value = property ? std::get<std::int64_t>(*property) : 1;
        std::unique_ptr<Pix, void (*)(Pix*)> turned(upright(image->pix(), std::uint32_t(value)),
                                                    [](Pix* p) { pixDestroy(&p); });
        ASSERT_NE(turned, nullptr);

        Shown shown;
        ASSERT_TRUE(shown.decode(bytes));
        int width = heif_image_get_width(shown.image, heif_channel_interleaved);
        int height = heif_image_get_height(shown.image, heif_channel_interleaved);
        // Sizes must agree first; orientations 5 to 8 swap width and height.
        ASSERT_EQ(pixGetWidth(turned.get()), width);
        ASSERT_EQ(pixGetHeight(turned.get()), height);
        int stride = 0;
        const std::uint8_t* plane =
            heif_image_get_plane_readonly(shown.image, heif_channel_interleaved, &stride);
        // The centre of every block, allowing for lossy compression.
        for (int y = kBlock / 2; y < height; y += kBlock)
            for (int x = kBlock / 2; x < width; x += kBlock) {
                l_int32 rgb[3];
                pixGetRGBPixel(turned.get(), x, y, &rgb[0], &rgb[1], &rgb[2]);
                // Interleaved RGB uses three bytes per pixel, and rows are stride bytes apart.
                const std::uint8_t* expected = plane + y * stride + 3 * x;
                for (int c = 0; c < 3; ++c)
                    EXPECT_LE(std::abs(rgb[c] - int(expected[c])), 24)
                        << "at " << x << "," << y << " channel " << c;
            }
    }
}

}  // namespace
}  // namespace vision
