#pragma once
// Test control of the launcher's allocator in the allocation-failure test: the k-th allocation
// (counting allocate and reallocate calls) fails, every other one succeeds.

#include <cstddef>

namespace tessel::launcher::test {

// Counts allocations from zero again and fails the `k`-th one (0: none fails).
void failAllocation(std::size_t k);
// How many allocations were asked for since the last failAllocation.
std::size_t allocationsMade();

}  // namespace tessel::launcher::test
