#pragma once
// The pixels a GIF decoder allocates for a file, read from its block structure alone.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace imageio {

// The sum of the pixel counts of the logical screen and of every frame; none when the blocks do
// not parse up to the trailer or there is no frame.
std::optional<std::int64_t> gifFramePixels(const std::uint8_t* data, std::size_t size);

}  // namespace imageio
