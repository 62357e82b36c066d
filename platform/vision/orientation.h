#pragma once
// Turning a stored image upright for its orientation.

#include <cstdint>

struct Pix;

namespace vision {

// A new image: `stored` as it is displayed under the EXIF orientation value (1 to 8); null for
// any other value or when Leptonica fails. `stored` is left as it is.
Pix* upright(Pix* stored, std::uint32_t orientation);

}  // namespace vision
