#pragma once
// The BLAS level-1 routines of Accelerate that the speech engine uses.
//
// Pure functions over caller memory: any thread may call them at any time.

namespace accelerate {

// Copies n floats from x to y: y[i * incY] = x[i * incX] for i in 0 ..< n. As in BLAS, a
// negative increment walks its vector backwards from its far end (element (1 - n) * inc).
// Nothing happens when n is 0 or below. The two vectors must not overlap unless they are the
// same memory with the same increments.
void cblas_scopy(int n, const float* x, int incX, float* y, int incY);

}  // namespace accelerate
