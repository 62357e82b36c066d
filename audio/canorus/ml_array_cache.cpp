#include "audio/canorus/ml_array_cache.h"

#include <algorithm>
#include <iterator>

#include "audio/canorus/ane_memory.h"

namespace tessel::canorus {

std::size_t CacheKeyHash::operator()(const CacheKey& key) const {
    std::size_t hash = std::hash<std::size_t>()(key.shape.size());
    for (std::int64_t dimension : key.shape)
        hash = hash * 1000003u ^ std::hash<std::int64_t>()(dimension);
    return hash * 1000003u ^ std::size_t(key.dataType);
}

std::shared_ptr<coreml::MLMultiArray> MLArrayCache::getArray(
    const std::vector<std::int64_t>& shape, coreml::MLMultiArrayDataType dataType) {
    {
        MutexLock lock(mutex_);
        auto found = cache_.find(CacheKey{shape, dataType});
        if (found != cache_.end() && !found->second.empty()) {
            auto array = std::move(found->second.back());
            found->second.pop_back();
            return array;
        }
    }
    return ANEMemoryUtils::createAlignedArray(shape, dataType, /*zeroClear=*/true);
}

void MLArrayCache::returnArray(std::shared_ptr<coreml::MLMultiArray> array) {
    if (!array) return;
    CacheKey key{array->shape(), array->dataType()};
    MutexLock lock(mutex_);
    const std::int64_t keys = std::max<std::int64_t>(std::int64_t(cache_.size()), 1);
    const std::int64_t limit = maxCacheSize_ / keys;
    auto found = cache_.find(key);
    const std::int64_t pooled = found == cache_.end() ? 0 : std::int64_t(found->second.size());
    if (pooled >= limit) return;  // dropped: it goes when its last user lets go
    if (found == cache_.end())
        found = cache_.emplace(std::move(key), decltype(found->second){}).first;
    found->second.push_back(std::move(array));
}

void MLArrayCache::prewarm(
    const std::vector<std::pair<std::vector<std::int64_t>, coreml::MLMultiArrayDataType>>& shapes) {
    const std::int64_t n = std::int64_t(shapes.size());
    if (n == 0) return;
    const std::int64_t perPair =
        n > maxCacheSize_ ? 0 : (n == 1 ? 5 : std::min<std::int64_t>(maxCacheSize_ / n, 5));
    for (const auto& [shape, dataType] : shapes) {
        CacheKey key{shape, dataType};
        // Arrays already pooled under the key count towards its share: a recogniser is made
        // for every worker of every long transcription, and new arrays each time would only
        // replace warm memory with memory that faults in page by page on first use.
        std::int64_t pooled = 0;
        {
            MutexLock lock(mutex_);
            auto found = cache_.find(key);
            if (found != cache_.end()) pooled = std::int64_t(found->second.size());
        }
        std::vector<std::shared_ptr<coreml::MLMultiArray>> arrays;
        try {
            for (std::int64_t i = pooled; i < perPair; ++i)
                arrays.push_back(ANEMemoryUtils::createAlignedArray(shape, dataType, true));
        } catch (...) {
            continue;  // drop this pair's arrays and go on with the next pair
        }
        std::vector<std::shared_ptr<coreml::MLMultiArray>> dropped;
        {
            MutexLock lock(mutex_);
            std::vector<std::shared_ptr<coreml::MLMultiArray>>& list = cache_[std::move(key)];
            // The new arrays go under the pooled ones, which are taken first; beyond the share
            // the oldest go.
            list.insert(list.begin(), std::make_move_iterator(arrays.begin()),
                        std::make_move_iterator(arrays.end()));
            const std::size_t excess = list.size() - std::min(list.size(), std::size_t(perPair));
            dropped.assign(std::make_move_iterator(list.begin()),
                           std::make_move_iterator(list.begin() + std::ptrdiff_t(excess)));
            list.erase(list.begin(), list.begin() + std::ptrdiff_t(excess));
        }
        // The dropped arrays are released here, outside the lock.
    }
}

void MLArrayCache::clear() {
    decltype(cache_) dropped;
    {
        MutexLock lock(mutex_);
        dropped.swap(cache_);
    }
    // The arrays are released here, outside the lock.
}

std::size_t MLArrayCache::pooledCount(const CacheKey& key) const {
    MutexLock lock(mutex_);
    auto found = cache_.find(key);
    return found == cache_.end() ? 0 : found->second.size();
}

bool MLArrayCache::holdsKey(const CacheKey& key) const {
    MutexLock lock(mutex_);
    return cache_.count(key) > 0;
}

std::size_t MLArrayCache::keyCount() const {
    MutexLock lock(mutex_);
    return cache_.size();
}

MLArrayCache& sharedMLArrayCache() {
    // Never destroyed: detached tasks may still reach it while the process exits.
    static MLArrayCache* cache = new MLArrayCache(100);
    return *cache;
}

}  // namespace tessel::canorus
