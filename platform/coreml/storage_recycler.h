#pragma once
// Zeroed storage for the arrays the runtime makes itself (MLMultiArray::make without caller
// memory, model outputs). Models allocate their outputs on every prediction, and a speech
// window's features and encoder output are hundreds of kilobytes each: fresh blocks of that
// size come from the kernel page by page, a fault for each page and, when freed, a TLB
// shootdown across every thread of the process, which serialises predictions running on
// several threads at once. Blocks from `smallestRecycled` bytes on are therefore kept when
// their array is released and handed, zeroed again, to the next array of the same byte size.
//
// Thread safety: any thread may acquire and release; the lists are guarded by one lock, held
// only to take or put a pointer, never while a block is allocated, zeroed or freed.

#include <cstddef>

namespace coreml {

// The smallest block kept for reuse: smaller ones are cheap for the allocator itself.
inline constexpr std::size_t smallestRecycled = 64 * 1024;

// `bytes` zeroed bytes (a kept block of exactly that size when there is one), or null when
// the memory cannot be had.
void* acquireZeroedStorage(std::size_t bytes);
// Gives back what acquireZeroedStorage(bytes) returned: kept for reuse while few blocks of
// the size and little memory in all are kept, else freed.
void releaseStorage(void* storage, std::size_t bytes);

}  // namespace coreml
