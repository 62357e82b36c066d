#pragma once
// BMP files made by hand for tests and benchmarks: any header version, palette, bit fields and
// pixel data, right or wrong.

#include <cstdint>
#include <string>
#include <vector>

namespace imageio::testing {

// One BMP file: a header of the given size, then masks (a 40-byte header's bit fields), the
// palette (blue, green, red, reserved) and the pixel data.
struct Bmp {
    std::uint32_t headerSize = 40;
    std::int32_t width = 0, height = 0;
    std::uint32_t bits = 8, compression = 0;
    std::vector<std::uint32_t> masks;    // red, green, blue(, alpha)
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    std::string pixels;

    // The file's bytes.
    std::string bytes() const;
};

}  // namespace imageio::testing
