#pragma once
// A sync session: one open connection between the JVM and the sync zone of the user's private
// database, driven through the platform's sync engine with automatic syncing off, so that
// nothing moves unless the JVM asks.
//
// The JVM gives a session commands one at a time (open, fetch, send, delete zone); each runs as
// a detached task and ends with a "done" event. Everything the session learns reaches the JVM as
// events in the session's queue, which the JVM polls; a JVM that does not poll holds back the
// commands and the sync engine (SyncQueue).
//
// Thread safety: `mutex_` guards the fields and is held only to read or write them, never while
// the platform or the queue is awaited. The sync engine calls the delegate operations on its
// own executor, concurrently with the running command. Each running command and each caller
// holds its own reference, so a session lives until the last of them lets go.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/sync/sync_queue.h"
#include "audio/sync/wire_event.h"
#include "audio/sync/wire_types.h"
#include "base/mutex.h"
#include "platform/cloudkit/container.h"
#include "platform/cloudkit/sync_engine.h"

namespace tessel::sync {

class SyncSession : public cloudkit::CKSyncEngineDelegate,
                    public std::enable_shared_from_this<SyncSession> {
public:
    // A command: an asynchronous function of the session that answers an outcome.
    using Command = std::function<Outcome(SyncSession&)>;

    // A session from the saved state (a SavedState document), or from nothing when the bytes
    // are none or not a valid document.
    static std::shared_ptr<SyncSession> create(std::optional<std::string_view> state);

    // -1 when the session is closed, -2 while another command runs; otherwise starts the
    // command as a detached task and answers 0. Takes `mutex_` for the checks and the start.
    std::int32_t start(Command command);

    // Ends the session: drops unread events, wakes a waiting poll, asks a running command to
    // stop and the engine to cancel its operations. Called once; later commands answer -1.
    void close();

    SyncQueue& events() { return queue; }

    // ---- Commands (run by start) ----
    // Entitlement, account status, user identity, and the sync engine; "account" event.
    Outcome open();
    Outcome fetch();
    Outcome send(const SendRequest& request);
    Outcome deleteZone();

    // ---- Delegate of the sync engine ----
    void handleEvent(const cloudkit::CKSyncEngineEvent& event,
                     cloudkit::CKSyncEngine& engine) override;
    std::optional<cloudkit::CKSyncEngineRecordZoneChangeBatch> nextRecordZoneChangeBatch(
        const cloudkit::CKSyncEngineSendChangesContext& context,
        cloudkit::CKSyncEngine& engine) override;

    // For tests: whether the sync zone is known to exist, and whether an engine was built.
    bool zoneKnown();
    bool hasEngine();

    struct Private;
    explicit SyncSession(Private);

private:
    using Changes = std::vector<cloudkit::CKSyncEnginePendingRecordZoneChange>;

    Outcome push(const std::shared_ptr<cloudkit::CKSyncEngine>& engine, const Changes& changes);
    void emit(const WireEvent& event);
    void emitState(std::optional<nlohmann::json> serialization);
    void accountChanged(const cloudkit::events::AccountChange& change);
    void fetchedZones(const cloudkit::events::FetchedDatabaseChanges& event);
    void fetchedRecords(const cloudkit::events::FetchedRecordZoneChanges& event);
    void sentRecords(const cloudkit::events::SentRecordZoneChanges& event);
    std::shared_ptr<cloudkit::CKSyncEngine> engineRef();

    SyncQueue queue;
    Mutex mutex_;
    const std::optional<nlohmann::json> restored;
    std::shared_ptr<cloudkit::CKContainer> container GUARDED_BY(mutex_);
    std::shared_ptr<cloudkit::CKSyncEngine> engine GUARDED_BY(mutex_);
    std::optional<nlohmann::json> serialization GUARDED_BY(mutex_);
    bool zoneReady GUARDED_BY(mutex_) = false;
    std::map<std::string, WireRecord> outgoing GUARDED_BY(mutex_);
    std::vector<std::string> oversize GUARDED_BY(mutex_);
    bool single GUARDED_BY(mutex_) = false;
    // A command task is running. Closing is what cancels it: a running command sees `closed`
    // at its next check.
    bool task GUARDED_BY(mutex_) = false;
    bool closed GUARDED_BY(mutex_) = false;
};

// The account probe: "AVAILABLE " and the user's userHash, "NO_ACCOUNT", "RESTRICTED",
// "UNAVAILABLE", "OFFLINE" or "NOT_ENTITLED". Asks what open asks and builds nothing.
std::string cloudUser();

}  // namespace tessel::sync
