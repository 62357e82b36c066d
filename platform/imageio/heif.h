#pragma once
// HEIF images (HEIC photos, and AVIF) through libheif: the primary image, decoded as stored,
// and the metadata its orientation is read from.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct Pix;

namespace imageio {

// True when libheif recognises the bytes as a HEIF file it may decode (whether it can, opening
// the file tells).
bool looksLikeHeif(const std::uint8_t* data, std::size_t size);

// The most pixels decoding the primary image makes: the larger of its stated size (its 'ispe'
// property) and the sizes heif_sizes.h reads from the coded images; none when the file does not
// open or those sizes cannot be read.
std::optional<std::int64_t> heifPixels(const std::uint8_t* data, std::size_t size);

// The primary image as stored, cropped to its clean aperture but without its rotation or mirror
// properties applied (32-bit RGB; a transparent one is laid on white), or null. The caller checks
// the pixel count first.
Pix* decodeHeif(const std::uint8_t* data, std::size_t size);

// The primary image's Exif block from its TIFF header on; empty when it has none.
std::string heifExif(const std::uint8_t* data, std::size_t size);

}  // namespace imageio
