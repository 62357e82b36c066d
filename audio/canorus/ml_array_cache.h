#pragma once
// A pool of aligned multi-arrays by shape and element type, so that consecutive windows do
// not allocate their big inputs again. `sharedMLArrayCache()` is the one pool of the process,
// used by every recogniser and worker and never destroyed.
//
// The cache serves one caller at a time (an internal lock held only for the lookup or update,
// never while memory is allocated). An array taken from it belongs to its taker alone until it
// is given back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "platform/coreml/multi_array.h"

namespace tessel::canorus {

struct CacheKey {
    std::vector<std::int64_t> shape;
    coreml::MLMultiArrayDataType dataType;
    bool operator==(const CacheKey&) const = default;
};

struct CacheKeyHash {
    std::size_t operator()(const CacheKey& key) const;
};

class MLArrayCache {
public:
    explicit MLArrayCache(std::int64_t maxCacheSize = 100) : maxCacheSize_(maxCacheSize) {}
    MLArrayCache(const MLArrayCache&) = delete;
    MLArrayCache& operator=(const MLArrayCache&) = delete;

    // The last pooled array of the key, as its last user left it; or, with none pooled, a new
    // zeroed aligned array (not recorded). Passes on the allocation's failure.
    std::shared_ptr<coreml::MLMultiArray> getArray(const std::vector<std::int64_t>& shape,
                                                   coreml::MLMultiArrayDataType dataType);

    // Pools the array while its key holds fewer than maxCacheSize / (keys held, at least 1)
    // arrays; otherwise drops it.
    void returnArray(std::shared_ptr<coreml::MLMultiArray> array);

    // Leaves min(5, maxCacheSize / n) arrays pooled for each (shape, type) (5 for a single
    // pair; none, with an empty pool per key, for more pairs than maxCacheSize): those pooled
    // already, as their last users left them and the most recently given back first, then new
    // zeroed ones. A pair whose new arrays cannot all be made is skipped.
    void prewarm(
        const std::vector<std::pair<std::vector<std::int64_t>, coreml::MLMultiArrayDataType>>&
            shapes);

    // Drops every pooled array.
    void clear();

    // What the pool holds (for tests): arrays pooled under a key (0 when absent), whether the
    // key is held at all, and how many keys are held.
    std::size_t pooledCount(const CacheKey& key) const;
    bool holdsKey(const CacheKey& key) const;
    std::size_t keyCount() const;

private:
    mutable Mutex mutex_;
    std::unordered_map<CacheKey, std::vector<std::shared_ptr<coreml::MLMultiArray>>, CacheKeyHash>
        cache_ GUARDED_BY(mutex_);
    std::int64_t maxCacheSize_;
};

MLArrayCache& sharedMLArrayCache();

}  // namespace tessel::canorus
