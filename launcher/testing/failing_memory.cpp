// The launcher's allocator for the allocation-failure test.
#include <cstdlib>

#include "launcher/memory.h"
#include "launcher/testing/failing_memory.h"

namespace tessel::launcher {

namespace {
std::size_t failing = 0;
std::size_t made = 0;

// Every allocate and reallocate call counts, successful or not; with failing at 0 no count ever
// matches, so nothing fails.
bool fails() {
    return ++made == failing;
}
}  // namespace

void* allocate(std::size_t size) {
    return fails() ? nullptr : std::malloc(size);
}

void* reallocate(void* block, std::size_t size) {
    return fails() ? nullptr : std::realloc(block, size);
}

namespace test {

// Resetting the count makes k relative to the calls after this one.
void failAllocation(std::size_t k) {
    failing = k;
    made = 0;
}

std::size_t allocationsMade() {
    return made;
}

}  // namespace test
}  // namespace tessel::launcher
