#pragma once
// CKSyncEngine: keeps a database's records in step with the server for a delegate.
//
// The engine remembers what it has fetched (change tokens) and what is waiting to be sent
// (pending zone and record changes) in its state, which it hands to the delegate as a
// serialization with every change; a new engine picks up from a serialization it is given.
// Only manual syncing is simulated: nothing moves until fetchChanges or sendChanges is called.
//
// The engine calls its delegate on its own executor (a serial queue), one call at a time, and
// waits for each call: events in the order they happen, and, while it sends, the batches to
// send. fetchChanges and sendChanges block the calling thread until the work is done, and throw
// Error when it fails as a whole (no network, a scripted error, CKErrorOperationCancelled after
// cancelOperations). Per-record failures are reported in the sent-changes event, not thrown.
//
// Thread safety: every member may be called from any thread, also from the delegate's calls.

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/mutex.h"

#include "platform/cloudkit/cloudkit.h"
#include "platform/cloudkit/container.h"

namespace foundation {
class DispatchQueue;
}

namespace cloudkit {

// The engine's state as it hands it out and takes it back: a JSON value, opaque to the caller.
using CKSyncEngineStateSerialization = nlohmann::json;

struct CKSyncEnginePendingRecordZoneChange {
    enum class Kind { saveRecord, deleteRecord };
    Kind kind;
    CKRecordID recordID;
    friend bool operator==(const CKSyncEnginePendingRecordZoneChange&,
                           const CKSyncEnginePendingRecordZoneChange&) = default;
};

struct CKSyncEnginePendingDatabaseChange {
    enum class Kind { saveZone, deleteZone };
    Kind kind;
    CKRecordZoneID zoneID;
    friend bool operator==(const CKSyncEnginePendingDatabaseChange&,
                           const CKSyncEnginePendingDatabaseChange&) = default;
};

namespace detail {
// Changes in the order they were first added, with an index: adding, removing and asking
// whether one is there take constant time, so a state of 100,000 changes is kept in linear time.
template <typename T, typename Hash>
class PendingChanges {
public:
    bool add(const T& change) {
        if (index_.count(change) != 0) return false;
        index_.emplace(change, order_.insert(order_.end(), change));
        return true;
    }
    bool remove(const T& change) {
        const auto found = index_.find(change);
        if (found == index_.end()) return false;
        order_.erase(found->second);
        index_.erase(found);
        return true;
    }
    bool contains(const T& change) const { return index_.count(change) != 0; }
    std::size_t size() const { return order_.size(); }
    const std::list<T>& inOrder() const { return order_; }

private:
    std::list<T> order_;
    std::unordered_map<T, typename std::list<T>::iterator, Hash> index_;
};

struct ChangeHash {
    std::size_t operator()(const CKSyncEnginePendingRecordZoneChange& change) const;
    std::size_t operator()(const CKSyncEnginePendingDatabaseChange& change) const;
};
}  // namespace detail

struct CKSyncEngineScope;

// The changes waiting to be sent, oldest first. Adding a change that is already pending does
// nothing; removing one that is not does nothing.
class CKSyncEngineState {
public:
    std::vector<CKSyncEnginePendingRecordZoneChange> pendingRecordZoneChanges() const
        EXCLUDES(mutex_);
    // The first `limit` pending record changes within `scope`, oldest first: a batch without a
    // copy of every pending change.
    std::vector<CKSyncEnginePendingRecordZoneChange> pendingRecordZoneChanges(
        const CKSyncEngineScope& scope, std::size_t limit) const EXCLUDES(mutex_);
    bool isPending(const CKSyncEnginePendingRecordZoneChange& change) const EXCLUDES(mutex_);
    std::vector<CKSyncEnginePendingDatabaseChange> pendingDatabaseChanges() const EXCLUDES(mutex_);
    void addPendingRecordZoneChanges(const std::vector<CKSyncEnginePendingRecordZoneChange>&)
        EXCLUDES(mutex_);
    void removePendingRecordZoneChanges(const std::vector<CKSyncEnginePendingRecordZoneChange>&)
        EXCLUDES(mutex_);
    void addPendingDatabaseChanges(const std::vector<CKSyncEnginePendingDatabaseChange>&)
        EXCLUDES(mutex_);
    void removePendingDatabaseChanges(const std::vector<CKSyncEnginePendingDatabaseChange>&)
        EXCLUDES(mutex_);

private:
    friend class CKSyncEngine;
    std::size_t pendingRecordZoneChangeCount() const EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        return records.size();
    }
    mutable tessel::Mutex mutex_;
    detail::PendingChanges<CKSyncEnginePendingRecordZoneChange, detail::ChangeHash> records
        GUARDED_BY(mutex_);
    detail::PendingChanges<CKSyncEnginePendingDatabaseChange, detail::ChangeHash> databases
        GUARDED_BY(mutex_);
};

// Which changes an operation covers: all of them, or those of some zones.
struct CKSyncEngineScope {
    std::optional<std::set<CKRecordZoneID>> zoneIDs;  // none: all
    bool contains(const CKSyncEnginePendingRecordZoneChange& change) const;
    bool contains(const CKRecordZoneID& zone) const;
};

struct CKSyncEngineFetchChangesOptions {
    CKSyncEngineScope scope;
};
struct CKSyncEngineSendChangesOptions {
    CKSyncEngineScope scope;
};
struct CKSyncEngineSendChangesContext {
    CKSyncEngineSendChangesOptions options;
};

// What the engine sends next: records to save and records to delete.
struct CKSyncEngineRecordZoneChangeBatch {
    // The batch for the pending changes: each save is asked of the provider, and a save for
    // which it gives no record is left out (and no longer pending once the batch is sent).
    CKSyncEngineRecordZoneChangeBatch(
        const std::vector<CKSyncEnginePendingRecordZoneChange>& pendingChanges,
        const std::function<std::optional<CKRecord>(const CKRecordID&)>& recordProvider);

    std::vector<CKRecord> recordsToSave;
    std::vector<CKRecordID> recordIDsToDelete;
    std::vector<CKRecordID> recordIDsWithoutRecord;
};

namespace events {
struct StateUpdate {
    CKSyncEngineStateSerialization stateSerialization;
};
struct AccountChange {
    enum class ChangeType { signIn, signOut, switchAccounts };
    ChangeType changeType;
    std::optional<CKRecordID> previousUser;
    std::optional<CKRecordID> currentUser;
};
struct FetchedDatabaseChanges {
    struct Deletion {
        CKRecordZoneID zoneID;
        CKDatabaseDeletionReason reason;
    };
    std::vector<CKRecordZone> modifications;
    std::vector<Deletion> deletions;
};
struct FetchedRecordZoneChanges {
    struct Deletion {
        CKRecordID recordID;
        std::string recordType;
    };
    std::vector<CKRecord> modifications;
    std::vector<Deletion> deletions;
};
struct SentDatabaseChanges {
    struct FailedZoneSave {
        CKRecordZone zone;
        Error error;
    };
    std::vector<CKRecordZone> savedZones;
    std::vector<FailedZoneSave> failedZoneSaves;
    std::vector<CKRecordZoneID> deletedZoneIDs;
};
struct SentRecordZoneChanges {
    struct FailedRecordSave {
        CKRecord record;
        Error error;
    };
    std::vector<CKRecord> savedRecords;
    std::vector<FailedRecordSave> failedRecordSaves;
    std::vector<CKRecordID> deletedRecordIDs;
    std::vector<std::pair<CKRecordID, Error>> failedRecordDeletes;
};
// Marks the start and the end of a fetch; delegates may ignore them.
struct WillFetchChanges {};
struct DidFetchChanges {};
}  // namespace events

using CKSyncEngineEvent =
    std::variant<events::StateUpdate, events::AccountChange, events::FetchedDatabaseChanges,
                 events::FetchedRecordZoneChanges, events::SentDatabaseChanges,
                 events::SentRecordZoneChanges, events::WillFetchChanges, events::DidFetchChanges>;

class CKSyncEngine;

class CKSyncEngineDelegate {
public:
    virtual ~CKSyncEngineDelegate() = default;
    virtual void handleEvent(const CKSyncEngineEvent& event, CKSyncEngine& engine) = 0;
    // The next batch to send, or none when nothing (more) is to be sent.
    virtual std::optional<CKSyncEngineRecordZoneChangeBatch> nextRecordZoneChangeBatch(
        const CKSyncEngineSendChangesContext& context, CKSyncEngine& engine) = 0;
    virtual CKSyncEngineFetchChangesOptions nextFetchChangesOptions(
        const CKSyncEngineFetchChangesOptions& proposed, CKSyncEngine&) {
        return proposed;
    }
};

struct CKSyncEngineConfiguration {
    std::shared_ptr<CKDatabase> database;
    std::optional<CKSyncEngineStateSerialization> stateSerialization;
    // Held weakly: a delegate that is gone is no longer called.
    std::weak_ptr<CKSyncEngineDelegate> delegate;
    bool automaticallySync = true;
};

class CKSyncEngine {
public:
    // A serialization it cannot read counts as none: the engine starts from nothing.
    explicit CKSyncEngine(CKSyncEngineConfiguration configuration);
    ~CKSyncEngine();
    CKSyncEngine(const CKSyncEngine&) = delete;
    CKSyncEngine& operator=(const CKSyncEngine&) = delete;

    CKSyncEngineState& state() { return pending; }

    // Fetches every server change since the last fetch: zone changes first (a zone deleted and
    // made again since: its deletion in an event of its own, before), then each zone's record
    // changes in pages, then one state update when anything was read.
    void fetchChanges(const CKSyncEngineFetchChangesOptions& options = {});
    // Sends the pending zone changes, then asks the delegate for batches until it has none.
    // Every change of a sent batch is no longer pending, saved or not.
    void sendChanges(const CKSyncEngineSendChangesOptions& options = {});
    // Ends the operations running now with CKErrorOperationCancelled and waits for them.
    void cancelOperations();

    struct Impl;

private:
    CKSyncEngineState pending;
    std::shared_ptr<Impl> impl;
};

}  // namespace cloudkit
