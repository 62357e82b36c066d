#pragma once
// Every allocation the launcher makes goes through these two functions, so that a test build can
// link a version that fails the k-th one. Blocks are released with std::free.

#include <cstddef>

namespace tessel::launcher {

void* allocate(std::size_t size);
void* reallocate(void* block, std::size_t size);

}  // namespace tessel::launcher
