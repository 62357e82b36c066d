#pragma once
// How a HEIF file's primary image is shown, read from its box structure alone: the rotation
// ('irot') and mirror ('imir') properties associated with the primary item, applied in the order
// the item lists them, and the clean aperture ('clap') that crops it.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace imageio {

// The EXIF orientation value (1 to 8) those properties amount to; none when the primary item
// has neither property or the boxes that lead to them do not parse.
std::optional<std::uint32_t> heifTransformOrientation(const std::uint8_t* data, std::size_t size);

// A rectangle of the stored image.
struct HeifCrop {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const HeifCrop&) const = default;
};

// The part of the stored `width` x `height` image the clean aperture keeps (its first pixel
// rounded down, its size to the nearest pixel), kept within the image (a crop listed after a
// rotation or mirror is taken in the turned image, and given here in the stored one); none when the
// primary item has no clean aperture; an empty rectangle when it has one that keeps nothing or does
// not parse.
std::optional<HeifCrop> heifCleanAperture(const std::uint8_t* data, std::size_t size, int width,
                                          int height);

}  // namespace imageio
