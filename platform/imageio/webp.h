#pragma once
// WebP decoding with libwebp: the first frame of a still or animated file (as ImageMagick reads
// it), transparent pixels laid on white. Nothing is printed.

#include <cstddef>
#include <cstdint>
#include <optional>

struct Pix;

namespace imageio {

// The first frame's pixel count; none when the file's chunks cannot be read.
std::optional<std::int64_t> webpPixels(const std::uint8_t* data, std::size_t size);

// The first frame, 32-bit RGB, or null. The caller checks the pixel count first.
Pix* decodeWebp(const std::uint8_t* data, std::size_t size);

}  // namespace imageio
