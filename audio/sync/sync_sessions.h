#pragma once
// The process-wide registry of open sync sessions under the JVM's 32-bit handles.
//
// Handles count up from 1 and wrap back to 1 after 2,147,483,647; a handle still in use is
// skipped, so a live session is never replaced and can always be closed. The registry's lock
// is held only for the look-up or update itself; callers take a session's own lock only after
// it is released.
//
// Thread safety: every member may be called from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "audio/sync/sync_session.h"

namespace tessel::sync {

class SyncSessions {
public:
    SyncSessions() = default;
    SyncSessions(const SyncSessions&) = delete;
    SyncSessions& operator=(const SyncSessions&) = delete;

    // Stores the session under the next free handle and returns it; -1 only when every handle
    // is taken.
    std::int32_t add(std::shared_ptr<SyncSession> session);
    // The session under the handle, or null.
    std::shared_ptr<SyncSession> get(std::int32_t handle);
    // Takes the session out; null when the handle is unknown.
    std::shared_ptr<SyncSession> remove(std::int32_t handle);

    // For tests of the wrap-around: the handle the next add tries first (1 or more).
    void setNext(std::int32_t handle);

private:
    std::mutex lock;
    std::map<std::int32_t, std::shared_ptr<SyncSession>> items;
    std::int32_t next = 1;
};

// The one registry of the process, created on first use and never destroyed.
SyncSessions& syncSessions();

}  // namespace tessel::sync
