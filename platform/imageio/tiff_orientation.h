#pragma once
// The orientation tag of a TIFF file's first image, found in place so that it can be rewritten.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace imageio {

// A copy of the TIFF bytes whose first image's orientation tag says 1 (stored rows shown as
// they are); none when that image has no orientation tag of one 16-bit value, or its value is
// already 1.
std::optional<std::string> withOrientationUp(const std::uint8_t* data, std::size_t size);

}  // namespace imageio
