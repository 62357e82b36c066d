/*
 * Strided float copy with the BLAS index rules for negative increments.
 */
#include "platform/accelerate/blas.h"

#include <cstddef>
#include <cstring>

namespace accelerate {

void cblas_scopy(int n, const float* x, int incX, float* y, int incY) {
    if (n <= 0) return;
    if (incX == 1 && incY == 1) {
        // The contiguous case uses memmove, skipped when both point at the same floats.
        if (x != y) std::memmove(y, x, std::size_t(n) * sizeof(float));
        return;
    }
    // Start positions as BLAS defines them for negative increments.
    std::ptrdiff_t ix = incX < 0 ? std::ptrdiff_t(1 - n) * incX : 0;
    std::ptrdiff_t iy = incY < 0 ? std::ptrdiff_t(1 - n) * incY : 0;
    for (int i = 0; i < n; ++i, ix += incX, iy += incY) y[iy] = x[ix];
}

}  // namespace accelerate
