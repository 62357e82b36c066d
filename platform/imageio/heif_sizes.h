#pragma once
// The sizes of the images libheif makes when it decodes a HEIF or AVIF file's primary image,
// read from the file's boxes and the coded streams' own headers, not from the 'ispe' property
// that states the size and that a file may set to anything: the coded size of an HEVC image
// (its sequence parameter set) or an AV1 image (its sequence header), and of a grid or overlay
// the canvas it is laid out on, and each of its tiles.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace imageio {

// The most coded images (tiles, over every level of a grid of grids, and those of its alpha)
// that decoding the primary image may decode. A 48-megapixel phone photo is 192 tiles of 512 x
// 512 pixels, and any image within the pixel bound in tiles of 256 x 256 at most 763. libheif
// starts a decoder for each tile (about a millisecond), so a grid of this many tiny tiles costs
// about what an ordinary 12-megapixel photo does.
inline constexpr std::int64_t kMaxHeifCodedImages = 1024;

// The most items (and entries of their locations and properties) a file may list: libheif's
// reading of a file grows with the square of its items (10 s for 16,384), and a file of every
// tile, alpha tile, thumbnail and metadata item the bound above allows stays below this.
inline constexpr std::uint64_t kMaxHeifItems = 2048;

// The largest of those images, in pixels; none when the boxes or headers that give a size do
// not parse, the primary image is of a kind read here neither, decoding it would decode more
// than kMaxHeifCodedImages coded images, or the file lists more than kMaxHeifItems items.
std::optional<std::int64_t> heifDecodedPixels(const std::uint8_t* data, std::size_t size);

}  // namespace imageio
