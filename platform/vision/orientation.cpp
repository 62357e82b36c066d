#include "platform/vision/orientation.h"

#include <leptonica/allheaders.h>

namespace vision {
namespace {

// Leptonica's quarter turns are clockwise.
constexpr l_int32 kQuarterClockwise = 1;
constexpr l_int32 kHalfTurn = 2;
constexpr l_int32 kQuarterCounterClockwise = 3;

Pix* flipLeftRight(Pix* pix) {
    if (pix == nullptr) return nullptr;
    Pix* flipped = pixFlipLR(nullptr, pix);
    pixDestroy(&pix);
    return flipped;
}

}  // namespace

Pix* upright(Pix* stored, std::uint32_t orientation) {
    // The EXIF values name where the stored first row and first column are shown: 1 top/left,
    // 2 top/right, 3 bottom/right, 4 bottom/left, 5 left/top, 6 right/top, 7 right/bottom,
    // 8 left/bottom.
    switch (orientation) {
        case 1:
            // Shared, not copied: an upright image of 50 megapixels is 200 MB.
            return pixClone(stored);
        case 2:
            return pixFlipLR(nullptr, stored);
        case 3:
            return pixRotateOrth(stored, kHalfTurn);
        case 4:
            return pixFlipTB(nullptr, stored);
        case 5:
            return flipLeftRight(pixRotateOrth(stored, kQuarterClockwise));
        case 6:
            return pixRotateOrth(stored, kQuarterClockwise);
        case 7:
            return flipLeftRight(pixRotateOrth(stored, kQuarterCounterClockwise));
        case 8:
            return pixRotateOrth(stored, kQuarterCounterClockwise);
        default:
            return nullptr;
    }
}

}  // namespace vision
