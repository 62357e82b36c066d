#pragma once
// HEIF files for tests, written by libheif's own encoder (x265 for HEIC, aom for AVIF), as a
// camera or an image tool writes them.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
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
    // When set (HEIC, orientation 1 only), a clean aperture: width, height, horizontal and
    // vertical offset, each a numerator and a denominator as the 'clap' box stores them.
    std::optional<std::array<std::int32_t, 8>> cleanAperture;
    // The aperture listed after a rotation a quarter turn anticlockwise, not before.
    bool turnedBeforeAperture = false;
};

// The file's bytes; empty when libheif fails.
std::string writeHeif(const HeifPicture& picture);

}  // namespace imageio::testing
