#include "audio/capture/registry.h"

#include <limits>

namespace tessel::capture {

std::int32_t Registry::add(std::shared_ptr<Registered> object) {
    std::lock_guard guard(lock);
    if (next == std::numeric_limits<std::int32_t>::max()) return 0;
    std::int32_t handle = next++;
    items.emplace(handle, std::move(object));
    return handle;
}

std::shared_ptr<Registered> Registry::remove(std::int32_t handle) {
    std::lock_guard guard(lock);
    auto found = items.find(handle);
    if (found == items.end()) return nullptr;
    auto object = std::move(found->second);
    items.erase(found);
    return object;
}

Registry& captures() {
    static Registry* registry = new Registry;
    return *registry;
}

Registry& activities() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace tessel::capture
