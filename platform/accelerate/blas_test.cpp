/*
 * Checks cblas_scopy from a ten-float source into a six-float destination filled with -1s, for
 * each sign of increment, for counts of zero or below, and for a copy onto the same memory.
 */
#include "platform/accelerate/blas.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(StridedCopy, CopiesWithEveryIncrementCombination) {
    const std::vector<float> source = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        int n, incX, incY;
        std::vector<float> expected;  // the destination after the copy (starts as -1s)
    };
    const Case cases[] = {
        {3, 1, 1, {0, 1, 2, -1, -1, -1}},
        {3, 3, 1, {0, 3, 6, -1, -1, -1}},
        {3, 1, 2, {0, -1, 1, -1, 2, -1}},
        {3, -2, 1, {4, 2, 0, -1, -1, -1}},  // BLAS: a negative increment starts at the far end
        {3, 1, -2, {2, -1, 1, -1, 0, -1}},
        {0, 1, 1, {-1, -1, -1, -1, -1, -1}},
        {-4, 1, 1, {-1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        std::vector<float> destination(6, -1);
        accelerate::cblas_scopy(c.n, source.data(), c.incX, destination.data(), c.incY);
        EXPECT_EQ(destination, c.expected)
            << "n " << c.n << " incX " << c.incX << " incY " << c.incY;
    }
}

// Same pointers with unit increments take the memmove path's skip.
TEST(StridedCopy, SameMemoryIsLeftAsItIs) {
    std::vector<float> values = {1, 2, 3};
    accelerate::cblas_scopy(3, values.data(), 1, values.data(), 1);
    EXPECT_EQ(values, (std::vector<float>{1, 2, 3}));
}

}  // namespace
