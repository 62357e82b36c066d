#include "platform/coreml/storage_recycler.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "base/mutex.h"

namespace coreml {
namespace {

// Enough blocks of one size for several predictions running at once (a window's features and
// encoder output on each of four workers, with room to spare), and a bound on what is held.
constexpr std::size_t keptPerSize = 8;
constexpr std::size_t keptBytesInAll = 64u << 20;

struct Kept {
    tessel::Mutex mutex_;
    std::map<std::size_t, std::vector<void*>> blocks GUARDED_BY(mutex_);
    std::size_t bytes GUARDED_BY(mutex_) = 0;
};

Kept& kept() {
    static Kept* instance = new Kept;  // arrays may be released during static teardown
    return *instance;
}

}  // namespace

void* acquireZeroedStorage(std::size_t bytes) {
    if (bytes >= smallestRecycled) {
        void* block = nullptr;
        {
            Kept& pool = kept();
            tessel::MutexLock lock(pool.mutex_);
            auto found = pool.blocks.find(bytes);
            if (found != pool.blocks.end() && !found->second.empty()) {
                block = found->second.back();
                found->second.pop_back();
                pool.bytes -= bytes;
            }
        }
        if (block != nullptr) return std::memset(block, 0, bytes);
    }
    return std::calloc(bytes, 1);
}

void releaseStorage(void* storage, std::size_t bytes) {
    if (storage == nullptr) return;
    if (bytes >= smallestRecycled) {
        Kept& pool = kept();
        tessel::MutexLock lock(pool.mutex_);
        std::vector<void*>& list = pool.blocks[bytes];
        if (list.size() < keptPerSize && pool.bytes + bytes <= keptBytesInAll) {
            list.push_back(storage);
            pool.bytes += bytes;
            return;
        }
    }
    std::free(storage);
}

}  // namespace coreml
