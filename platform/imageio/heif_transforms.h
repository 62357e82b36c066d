#pragma once
// The orientation a HEIF file's primary image is shown in, read from its box structure alone:
// the rotation ('irot') and mirror ('imir') properties associated with the primary item, applied
// in the order the item lists them.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace imageio {

// The EXIF orientation value (1 to 8) those properties amount to; none when the primary item
// has neither property or the boxes that lead to them do not parse.
std::optional<std::uint32_t> heifTransformOrientation(const std::uint8_t* data, std::size_t size);

}  // namespace imageio
