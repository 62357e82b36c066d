#pragma once
// Turning a stored image upright for its orientation.

#include <cstdint>

struct Pix;

namespace vision {

// `stored` as it is displayed under the EXIF orientation value (1 to 8), a reference the caller
// destroys: for 1 a clone sharing the stored pixels, else a new image; null for any other value
// or when Leptonica fails. `stored` is left as it is.
Pix* upright(Pix* stored, std::uint32_t orientation);

}  // namespace vision
