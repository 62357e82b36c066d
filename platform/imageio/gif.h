#pragma once
// GIF decoding with giflib: the first frame (as ImageMagick reads it), its transparent colour
// laid on white. Only the blocks up to that frame's pixels are read, so a file cut after it
// (without its trailer) reads too. Nothing is printed.

#include <cstddef>
#include <cstdint>
#include <optional>

struct Pix;

namespace imageio {

// The first frame's pixel count; none when the blocks before it cannot be read.
std::optional<std::int64_t> gifPixels(const std::uint8_t* data, std::size_t size);

// The first frame, 32-bit RGB, or null. The caller checks the pixel count first.
Pix* decodeGif(const std::uint8_t* data, std::size_t size);

}  // namespace imageio
