#pragma once
// TIFF and BigTIFF decoding with libtiff: the first image's stored pixels (strips or tiles,
// interleaved or planar samples; grey, palette, RGB and CMYK samples of 1 to 16 or 32 bits or of
// floating point reduced to 8 bits here, the other kinds through libtiff's RGBA interface),
// transparent pixels laid on white by one rule for every kind, associated alpha or not, and its
// orientation tag, whatever type it is stored as. Nothing is printed.

#include <cstddef>
#include <cstdint>
#include <optional>

struct Pix;

namespace imageio {

// The first image's pixel count from its directory; none when it cannot be read.
std::optional<std::int64_t> tiffPixels(const std::uint8_t* data, std::size_t size);

// The first image as stored (never turned by its orientation), 32-bit RGB, or null. The caller
// checks the pixel count first.
Pix* decodeTiff(const std::uint8_t* data, std::size_t size);

// The first image's orientation tag; none when it has none or the file cannot be read.
std::optional<std::int64_t> tiffOrientation(const std::uint8_t* data, std::size_t size);

}  // namespace imageio
