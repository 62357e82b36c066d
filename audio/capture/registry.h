#pragma once
// Handle registries: the JVM holds positive 32-bit handles, the native side the objects.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tessel::capture {

// Base of every object a registry holds; the kind is checked on lookup.
class Registered {
public:
    virtual ~Registered() = default;
};

// A lock-guarded map from handle to object. Handles count up from 1 and are never reused. The
// lock is held only for the add, lookup or removal itself: callers use the object through their
// own reference, so a removal racing with a use never frees the object under the user.
class Registry {
public:
    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Stores the object under the next handle and returns it, or 0 (never a handle) once the
    // handle 2,147,483,646 has been issued; the object is then not stored.
    std::int32_t add(std::shared_ptr<Registered> object);

    // The object under the handle when it is of kind T, else none.
    template <typename T>
    std::shared_ptr<T> get(std::int32_t handle) {
        std::lock_guard guard(lock);
        auto found = items.find(handle);
        return found == items.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
    }

    // Removes the entry and returns its object, or none for an unknown handle.
    std::shared_ptr<Registered> remove(std::int32_t handle);

protected:
    // For tests of the last handles: the next handle to issue.
    explicit Registry(std::int32_t next) : next(next) {}

private:
    std::unordered_map<std::int32_t, std::shared_ptr<Registered>> items;
    std::int32_t next = 1;
    std::mutex lock;
};

// The process-wide registries of the audio area, created on first use and never destroyed.
Registry& captures();    // open system taps and microphones
Registry& activities();  // process-activity tokens

}  // namespace tessel::capture
