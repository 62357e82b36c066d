/*
 * Plain malloc and realloc; the allocation-failure test links failing_memory.cpp's versions
 * instead.
 */
#include "launcher/memory.h"

#include <cstdlib>

namespace tessel::launcher {

void* allocate(std::size_t size) {
    return std::malloc(size);
}

void* reallocate(void* block, std::size_t size) {
    return std::realloc(block, size);
}

}  // namespace tessel::launcher
