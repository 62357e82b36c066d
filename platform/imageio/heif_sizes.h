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

// The largest of those images, in pixels; none when the boxes or headers that give a size do
// not parse, or the primary image is of a kind read here neither.
std::optional<std::int64_t> heifDecodedPixels(const std::uint8_t* data, std::size_t size);

}  // namespace imageio
