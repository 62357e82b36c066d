#pragma once
// Numbers and colours as the image formats store them. Internal to the stand-in; the caller has
// checked that the bytes read are there.

#include <cstdint>

namespace imageio {

inline std::uint64_t bigEndian(const std::uint8_t* at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
    return value;
}

inline std::uint64_t littleEndian(const std::uint8_t* at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

// A colour channel (0 to 255) of a pixel of coverage `alpha` laid on white, as transparent PNGs
// are shown.
constexpr std::uint32_t onWhite(std::uint32_t channel, std::uint32_t alpha) {
    return (channel * alpha + 255 * (255 - alpha)) / 255;
}

}  // namespace imageio
