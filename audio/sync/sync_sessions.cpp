#include "audio/sync/sync_sessions.h"

#include <limits>

namespace tessel::sync {

std::int32_t SyncSessions::add(std::shared_ptr<SyncSession> session) {
    constexpr auto kLast = std::numeric_limits<std::int32_t>::max();
    std::lock_guard guard(lock);
    if (items.size() >= std::size_t(kLast)) return -1;
    for (;;) {
        const std::int32_t handle = next;
        next = handle == kLast ? 1 : handle + 1;
        if (items.count(handle) != 0) continue;  // still in use: never replace a live session
        items.emplace(handle, std::move(session));
        return handle;
    }
}

std::shared_ptr<SyncSession> SyncSessions::get(std::int32_t handle) {
    std::lock_guard guard(lock);
    const auto found = items.find(handle);
    return found == items.end() ? nullptr : found->second;
}

std::shared_ptr<SyncSession> SyncSessions::remove(std::int32_t handle) {
    std::lock_guard guard(lock);
    const auto found = items.find(handle);
    if (found == items.end()) return nullptr;
    auto session = std::move(found->second);
    items.erase(found);
    return session;
}

void SyncSessions::setNext(std::int32_t handle) {
    std::lock_guard guard(lock);
    next = handle < 1 ? 1 : handle;
}

SyncSessions& syncSessions() {
    static SyncSessions* instance = new SyncSessions;  // lives until the process ends
    return *instance;
}

}  // namespace tessel::sync
