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
#include <memory>

#include "audio/jni/handle_table.h"
#include "audio/sync/sync_session.h"

namespace tessel::sync {

class SyncSessions : private jni::HandleTable<SyncSession, jni::Numbering::wrapping> {
public:
    SyncSessions() = default;

    // Stores the session under the next free handle and returns it; -1 only when every handle
    // is taken.
    std::int32_t add(std::shared_ptr<SyncSession> session) {
        const std::int32_t handle = HandleTable::add(std::move(session));
        return handle == 0 ? -1 : handle;
    }
    // The session under the handle, or null.
    using HandleTable::get;
    // Takes the session out; null when the handle is unknown.
    using HandleTable::remove;

    // For tests of the wrap-around: the handle the next add tries first (1 or more).
    void setNext(std::int32_t handle) { restartAt(handle); }
};

// The one registry of the process, created on first use and never destroyed.
SyncSessions& syncSessions();

}  // namespace tessel::sync
