#pragma once
// HEIF files for tests, written by libheif's own encoder (x265 for HEIC, aom for AVIF), as a
// camera or an image tool writes them.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace imageio::testing {

using Rgb = std::array<std::uint8_t, 3>;

struct HeifPicture {
    int width = 64, height = 48;
    std::function<Rgb(int x, int y)> colour;  // the stored pixels
    // Shown in this EXIF orientation: libheif writes it as rotation and mirror properties.
    int orientation = 1;
    // When not 0, an Exif block with this orientation value too.
    int exifOrientation = 0;
    bool avif = false;
};

// The file's bytes; empty when libheif fails.
std::string writeHeif(const HeifPicture& picture);

}  // namespace imageio::testing
