#pragma once
// BMP decoding of our own: every header version (OS/2 core to V5), palette images of 1, 4 and 8
// bits, uncompressed or run-length encoded (RLE8, RLE4), and 16, 24 and 32-bit images with or
// without bit-field masks. Leptonica's reader refuses compressed and bit-field files, which are
// what image tools write for 8-bit and transparent images.

#include <cstddef>
#include <cstdint>
#include <optional>

struct Pix;

namespace imageio {

// True when the bytes begin with a BMP file header followed by an info header of a known size.
bool looksLikeBmp(const std::uint8_t* data, std::size_t size);

// The image's pixel count from its headers; none when they cannot be read or describe a layout
// the decoder does not handle.
std::optional<std::int64_t> bmpPixels(const std::uint8_t* data, std::size_t size);

// The decoded image (32-bit RGB, upright; a transparent one is laid on white), or null. Pixels a
// run-length encoded image skips, or does not reach before its data ends, are white. The caller
// checks the header's pixel count first.
Pix* decodeBmp(const std::uint8_t* data, std::size_t size);

}  // namespace imageio
