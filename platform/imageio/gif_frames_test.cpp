/*
 * Tests gifFramePixels on GIFs assembled byte by byte. The first test checks the sum of screen and
 * frames, including two maximal frames, and the skipping of a global colour table. The second
 * checks that files without a frame, without a trailer, with an unknown block or missing their
 * table are refused, and so is every truncation of a whole file.
 */
#include "platform/imageio/gif_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace imageio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 6-byte signature, then the 7-byte screen descriptor with little-endian width and height, the
// flags, and a zero background and aspect.
Bytes header(unsigned width, unsigned height, std::uint8_t flags = 0) {
    return {'G',
            'I',
            'F',
            '8',
            '9',
            'a',
            std::uint8_t(width),
            std::uint8_t(width >> 8),
            std::uint8_t(height),
            std::uint8_t(height >> 8),
            flags,
            0,
            0};
}

// Flags 0 mean no local table, so the sub-blocks follow right after the code size.
void frame(Bytes& gif, unsigned width, unsigned height) {
    Bytes descriptor = {0x2C,
                        0,
                        0,
                        0,
                        0,
                        std::uint8_t(width),
                        std::uint8_t(width >> 8),
                        std::uint8_t(height),
                        std::uint8_t(height >> 8),
                        0,
                        2,  // LZW minimum code size
                        2,
                        0x44,
                        0x01,
                        0};  // one data sub-block, then the terminator
    gif.insert(gif.end(), descriptor.begin(), descriptor.end());
}

Bytes gifWith(std::initializer_list<std::pair<unsigned, unsigned>> frames, bool trailer = true) {
    Bytes gif = header(10, 10);
    // A graphic control extension before the frames, as animations have.
    gif.insert(gif.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
    for (auto [w, h] : frames) frame(gif, w, h);
    if (trailer) gif.push_back(0x3B);
    return gif;
}

TEST(GifFramePixels, SumsTheScreenAndEveryFrame) {
    // Screen 10 × 10 is 100, plus a 4 × 5 frame of 20.
    EXPECT_EQ(gifFramePixels(gifWith({{4, 5}}).data(), gifWith({{4, 5}}).size()), 100 + 20);
    Bytes frames = gifWith({{65535, 65535}, {65535, 65535}});
    // The total of about 8.6 billion only fits if the sum is kept in 64 bits.
    EXPECT_EQ(gifFramePixels(frames.data(), frames.size()), 100 + 2 * 65535LL * 65535LL);
    // A global colour table of 2^(1+7) entries is skipped.
    Bytes coloured = header(1, 1, 0x87);
    coloured.resize(coloured.size() + 3 * 256);
    frame(coloured, 3, 3);
    coloured.push_back(0x3B);
    EXPECT_EQ(gifFramePixels(coloured.data(), coloured.size()), 1 + 9);
}

TEST(GifFramePixels, RefusesWhatDoesNotParseToTheTrailer) {
    Bytes noFrame = gifWith({});
    Bytes noTrailer = gifWith({{4, 5}}, false);
    Bytes unknownBlock = gifWith({{4, 5}});
    // Inserted before the trailer, 0x99 reads as an introducer of no known block.
    unknownBlock.insert(unknownBlock.end() - 1, 0x99);
    // Flags 0x87 promise 768 table bytes that are not there.
    Bytes missingTable = header(1, 1, 0x87);
    for (const Bytes& gif : {noFrame, noTrailer, unknownBlock, missingTable})
        EXPECT_EQ(gifFramePixels(gif.data(), gif.size()), std::nullopt);
    Bytes whole = gifWith({{4, 5}});
    // Every prefix is missing at least the trailer, so each length from 0 up must give none.
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_EQ(gifFramePixels(whole.data(), size), std::nullopt) << size;
}

}  // namespace
}  // namespace imageio
