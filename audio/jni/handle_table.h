#pragma once
// Handle registries: the JVM holds positive 32-bit handles, the native side the objects.

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>

#include "base/mutex.h"

namespace tessel::jni {

// How a table numbers its handles. Both count up from 1.
enum class Numbering {
    once,      // never reused: the table refuses once 2,147,483,646 has been issued
    wrapping,  // back to 1 after 2,147,483,647, skipping handles still in use (the sync area)
};

// A lock-guarded map from handle to object of kind T, the one mechanism behind every registry
// of the audio library. The lock is held only for the add, lookup or removal itself: callers
// use the object through their own reference, so a removal racing with a use never frees the
// object under the user.
template <typename T, Numbering numbering = Numbering::once>
class HandleTable {
public:
    HandleTable() = default;
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Stores the object under the next handle and returns it, or 0 (never a handle) when no
    // handle can be issued (see Numbering); the object is then not stored.
    std::int32_t add(std::shared_ptr<T> object) {
        constexpr auto kLast = std::numeric_limits<std::int32_t>::max();
        MutexLock lock(mutex_);
        if constexpr (numbering == Numbering::once) {
            if (next_ == kLast) return 0;
            const std::int32_t handle = next_++;
            items_.emplace(handle, std::move(object));
            return handle;
        } else {
            if (items_.size() >= std::size_t(kLast)) return 0;
            for (;;) {
                const std::int32_t handle = next_;
                next_ = handle == kLast ? 1 : handle + 1;
                if (items_.count(handle) != 0) continue;  // never replace a live object
                items_.emplace(handle, std::move(object));
                return handle;
            }
        }
    }

    // The object under the handle, or none.
    std::shared_ptr<T> get(std::int32_t handle) {
        MutexLock lock(mutex_);
        auto found = items_.find(handle);
        return found == items_.end() ? nullptr : found->second;
    }

    // Removes the entry and returns its object, or none for an unknown handle.
    std::shared_ptr<T> remove(std::int32_t handle) {
        MutexLock lock(mutex_);
        auto found = items_.find(handle);
        if (found == items_.end()) return nullptr;
        std::shared_ptr<T> object = std::move(found->second);
        items_.erase(found);
        return object;
    }

protected:
    // For tests of the last handles: the next handle to issue.
    explicit HandleTable(std::int32_t next) : next_(next) {}
    void restartAt(std::int32_t next) {
        MutexLock lock(mutex_);
        next_ = next < 1 ? 1 : next;
    }

private:
    Mutex mutex_;
    std::unordered_map<std::int32_t, std::shared_ptr<T>> items_ GUARDED_BY(mutex_);
    std::int32_t next_ GUARDED_BY(mutex_) = 1;
};

// Base of every object the audio area's registries hold; the kind is checked on lookup.
class Registered {
public:
    virtual ~Registered() = default;
};

// A registry of objects of several kinds, each looked up as its own kind.
class Registry : public HandleTable<Registered> {
public:
    Registry() = default;

    // The object under the handle when it is of kind T, else none.
    template <typename T>
    std::shared_ptr<T> get(std::int32_t handle) {
        return std::dynamic_pointer_cast<T>(HandleTable::get(handle));
    }

protected:
    using HandleTable::HandleTable;
};

}  // namespace tessel::jni
