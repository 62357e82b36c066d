#pragma once
// Registries of the speech front's open objects. The JVM holds positive 32-bit handles, the
// front the objects; handles count up from 1 and are never reused. The lock is held only for
// the add, look-up or removal itself: callers use an object through their own reference, so a
// close racing with a transcription never frees the recogniser under it.

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tessel::speech {

template <typename T>
class Handles {
public:
    Handles() = default;
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;

    // Stores the object under the next handle and returns it, or 0 (never a handle) once the
    // handle 2,147,483,646 has been issued; the object is then not stored.
    std::int32_t add(std::shared_ptr<T> object) {
        std::lock_guard guard(lock);
        if (next == std::numeric_limits<std::int32_t>::max()) return 0;
        const std::int32_t handle = next++;
        items.emplace(handle, std::move(object));
        return handle;
    }

    // The object under the handle, or none.
    std::shared_ptr<T> get(std::int32_t handle) {
        std::lock_guard guard(lock);
        auto found = items.find(handle);
        return found == items.end() ? nullptr : found->second;
    }

    // Removes the entry and returns its object, or none for an unknown handle.
    std::shared_ptr<T> remove(std::int32_t handle) {
        std::lock_guard guard(lock);
        auto found = items.find(handle);
        if (found == items.end()) return nullptr;
        std::shared_ptr<T> object = std::move(found->second);
        items.erase(found);
        return object;
    }

protected:
    // For tests of the last handles: the next handle to issue.
    explicit Handles(std::int32_t next) : next(next) {}

private:
    std::unordered_map<std::int32_t, std::shared_ptr<T>> items;
    std::int32_t next = 1;
    std::mutex lock;
};

class Recognizer;       // the local recogniser (local_recognizer.h)
class AppleRecognizer;  // the system recogniser
class InstallJob;       // an installation of the system recogniser's assets

// The process-wide registries, created on first use and never destroyed; each numbers its own
// handles from 1.
Handles<Recognizer>& recognizers();
Handles<AppleRecognizer>& appleRecognizers();
Handles<InstallJob>& installs();

}  // namespace tessel::speech
