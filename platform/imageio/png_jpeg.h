#pragma once
// PNG and JPEG decoding that reports problems through return values only. Leptonica's own PNG
// and JPEG readers leave libpng's and libjpeg's messages on standard error, which belongs to
// the JVM program; these take their place.

#include <cstddef>
#include <cstdint>
#include <optional>

struct Pix;

namespace imageio {

// The image's pixel count from its header; none when the header cannot be read.
std::optional<std::int64_t> pngPixels(const std::uint8_t* data, std::size_t size);
std::optional<std::int64_t> jpegPixels(const std::uint8_t* data, std::size_t size);

// The decoded image (32-bit RGB; a transparent PNG is laid on white; a grey PNG or JPEG is
// 8-bit), or null. A PNG's chunks other than its header, palette, transparency and image data
// are skipped unread. The caller checks the header's pixel count first.
Pix* decodePng(const std::uint8_t* data, std::size_t size);
Pix* decodeJpeg(const std::uint8_t* data, std::size_t size);

}  // namespace imageio
