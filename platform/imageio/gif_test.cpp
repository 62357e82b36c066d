/*
 * Tests decodeGif and gifPixels on files written into memory by giflib's own encoder. One test
 * checks each combination of interlacing and transparency on a two-frame 7 × 19 image, against the
 * pattern index (x + y) % 2. The other checks that a file missing only its trailer still decodes,
 * while cuts three or more bytes short fail.
 */
#include "platform/imageio/gif.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <array>
#include <vector>

namespace imageio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The encoder's output callback appends to the Bytes held in UserData; returning length reports
// every byte written.
int append(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// A GIF written by giflib's encoder: a 2-colour frame of width x height whose pixel (x, y) is
// index (x + y) % 2 (black, red), each frame after the first all index 0, index 0 transparent
// when asked.
Bytes writeGif(int width, int height, bool interlaced, bool transparent, int frames = 1) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, &append, &error);
    EXPECT_NE(gif, nullptr);
    ColorMapObject* colours = GifMakeMapObject(2, nullptr);
    colours->Colors[0] = {0, 0, 0};
    colours->Colors[1] = {255, 0, 0};
    // Selects GIF89, the version that has extension blocks.
    EGifSetGifVersion(gif, true);
    EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 1, 0, colours), GIF_OK);
    for (int frame = 0; frame < frames; ++frame) {
        // The first byte is the packed flags, whose bit 0 marks the last byte as the transparent
        // index; that byte is 0, so index 0 becomes transparent.
        GifByteType control[4] = {GifByteType(transparent ? 1 : 0), 0, 0, 0};
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), GIF_OK);
        EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr), GIF_OK);
        // Rows are written in the same pass order the decoder reads them in, so each row keeps its
        // (x + y) % 2 pattern once placed.
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        std::vector<GifPixelType> line(std::size_t(width), 0);
        for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
            for (int y = interlaced ? kStart[pass] : 0; y < height;
                 y += interlaced ? kStep[pass] : 1) {
                for (int x = 0; x < width; ++x) line[std::size_t(x)] = frame == 0 ? (x + y) % 2 : 0;
                EXPECT_EQ(EGifPutLine(gif, line.data(), width), GIF_OK);
            }
        }
    }
    GifFreeMapObject(colours);
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    return out;
}

std::array<l_int32, 3> rgbAt(Pix* pix, int x, int y) {
    l_int32 r = 0, g = 0, b = 0;
    pixGetRGBPixel(pix, x, y, &r, &g, &b);
    return {r, g, b};
}

TEST(Gif, ReadsTheFirstFrameInterlacedOrNotWithItsTransparentColourOnWhite) {
    for (const bool interlaced : {false, true}) {
        for (const bool transparent : {false, true}) {
            SCOPED_TRACE(std::to_string(interlaced) + std::to_string(transparent));
            // 19 rows is not a multiple of 8, so each interlace pass stops partway. The second
            // frame checks that only the first is counted: 133 pixels, not 266.
            const Bytes gif = writeGif(7, 19, interlaced, transparent, 2);
            EXPECT_EQ(gifPixels(gif.data(), gif.size()), 7 * 19) << "the first frame alone";
            Pix* pix = decodeGif(gif.data(), gif.size());
            ASSERT_NE(pix, nullptr);
            for (int y = 0; y < 19; ++y) {
                for (int x = 0; x < 7; ++x) {
                    // An odd sum is index 1 (red); an even one is index 0, black, or white when
                    // index 0 is transparent.
                    const std::array<l_int32, 3> expected =
                        (x + y) % 2 == 1 ? std::array<l_int32, 3>{255, 0, 0}
                        : transparent    ? std::array<l_int32, 3>{255, 255, 255}
                                         : std::array<l_int32, 3>{0, 0, 0};
                    ASSERT_EQ(rgbAt(pix, x, y), expected) << x << "," << y;
                }
            }
            pixDestroy(&pix);
        }
    }
}

TEST(Gif, ReadsAFileCutAfterItsFirstFrameAndRefusesOneCutBefore) {
    const Bytes whole = writeGif(5, 5, false, false);
    ASSERT_EQ(whole.back(), 0x3B);  // the trailer
    const Bytes noTrailer(whole.begin(), whole.end() - 1);
    Pix* pix = decodeGif(noTrailer.data(), noTrailer.size());
    ASSERT_NE(pix, nullptr);
    pixDestroy(&pix);
    // A size two short of the whole drops only the last two bytes and is left unchecked; each
    // shorter cut must decode to null.
    for (std::size_t size = 0; size < whole.size() - 2; ++size) {
        Pix* cut = decodeGif(whole.data(), size);
        EXPECT_EQ(cut, nullptr) << size;
        pixDestroy(&cut);
    }
}

}  // namespace
}  // namespace imageio
