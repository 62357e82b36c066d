#pragma once
// The simulated cloud behind containers, databases and sync engines (internal to the stand-in).
//
// One world per process: the account, the faults and gates that tests set (control.h), and the
// server with its zones, records, tombstones and change log. Everything is guarded by the
// world's one mutex; nothing calls out while holding it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/mutex.h"

#include "platform/cloudkit/cloudkit.h"
#include "platform/cloudkit/container.h"
#include "platform/cloudkit/control.h"
#include "platform/cloudkit/sync_engine.h"

namespace cloudkit::sim {

// Where a zone's changes were read up to: the zone's incarnation and the last change seen.
struct ZoneToken {
    std::int64_t generation = 0;
    std::int64_t seq = 0;
};

struct ZonePage {
    std::vector<CKRecord> modifications;
    std::vector<events::FetchedRecordZoneChanges::Deletion> deletions;
    ZoneToken token;
    bool more = false;
};

struct DatabaseChanges {
    std::vector<CKRecordZoneID> modified;
    std::vector<events::FetchedDatabaseChanges::Deletion> deleted;
    std::int64_t token = 0;
};

class Server {
public:
    void clear();
    void saveZone(const CKRecordZoneID& zone);
    bool deleteZone(const CKRecordZoneID& zone, CKDatabaseDeletionReason reason);
    bool hasZone(const CKRecordZoneID& zone) const;
    // The saved record, or the error the save fails with. `checkTag`: refuse a save whose change
    // tag is not the server's (a client's save); a control save overwrites.
    std::variant<CKRecord, Error> saveRecord(CKRecord record, bool checkTag, std::int64_t quota);
    std::optional<Error> deleteRecord(const CKRecordID& id);
    std::optional<CKRecord> record(const CKRecordID& id) const;
    std::vector<CKRecordID> recordIDs(const CKRecordZoneID& zone) const;
    std::vector<CKRecordZoneID> zoneIDs() const;

    // The whole server as bytes and back, for a server kept in a file; none for bytes that are
    // not a server this stand-in wrote.
    Bytes toBytes() const;
    static std::optional<Server> fromBytes(const Bytes& bytes);

    DatabaseChanges databaseChangesSince(std::int64_t token) const;
    ZonePage zoneChangesSince(const CKRecordZoneID& zone, ZoneToken token, int pageSize) const;

private:
    struct Stored {
        CKRecord record;
        std::int64_t seq;
        std::int64_t size;
    };
    struct Tombstone {
        std::int64_t seq;
        std::string type;
    };
    struct Zone {
        std::int64_t generation = 0;
        std::map<std::string, Stored> records;
        std::map<std::string, Tombstone> tombstones;
        // The name of each record and tombstone under its last change: a page of changes is read
        // from here, without sorting the whole zone for every page.
        std::map<std::int64_t, std::string> changes;
        void changed(const std::string& name, std::int64_t before, std::int64_t now);
    };
    struct LogEntry {
        std::int64_t seq;
        CKRecordZoneID zone;
        bool deleted;
        CKDatabaseDeletionReason reason;
    };
    void log(const CKRecordZoneID& zone, bool deleted, CKDatabaseDeletionReason reason);

    std::map<CKRecordZoneID, Zone> zones;
    std::vector<LogEntry> changeLog;
    std::int64_t seq = 0;
    std::int64_t generations = 0;
    std::int64_t used = 0;
};

// The bytes a record's values take on the server.
std::int64_t recordSize(const CKRecord& record);

struct World {
    tessel::Mutex mutex_;
    tessel::CondVar changed;  // a call waits at a gate, a gate opened, a reset or a cancel

    CKAccountStatus status GUARDED_BY(mutex_) = CKAccountStatus::available;
    std::optional<std::string> user GUARDED_BY(mutex_) = std::string(control::kDefaultUser);

    std::optional<std::int64_t> networkDown GUARDED_BY(mutex_);
    std::map<control::Operation, Error> next GUARDED_BY(mutex_);
    std::map<std::string, std::int64_t> recordFaults GUARDED_BY(mutex_);
    std::set<control::Operation> closedGates GUARDED_BY(mutex_);
    std::map<control::Operation, int> held GUARDED_BY(mutex_);

    std::int64_t quota GUARDED_BY(mutex_) = 0;
    std::int64_t requestLimit GUARDED_BY(mutex_) = 0;
    int pageSize GUARDED_BY(mutex_) = 400;

    Server server GUARDED_BY(mutex_);
    // The SQLite file the server lives in, when one is set; see withServer.
    struct ServerFile;
    std::shared_ptr<ServerFile> file GUARDED_BY(mutex_);
    // Every engine alive, to tell of account changes; an engine removes itself when it goes.
    std::set<CKSyncEngine::Impl*> engines GUARDED_BY(mutex_);
};

World& world();

// Reads the server from its file (when one is set) into world().server before `fn`, and writes
// it back when `fn` changed it, in one transaction, so that processes sharing the file see one
// server. The world's mutex must be held from before the transaction begins until it has ended.
// A file that cannot be used: Error(CKErrorInternalError).
class ServerTransaction {
public:
    explicit ServerTransaction(World& w) REQUIRES(w.mutex_);
    ~ServerTransaction();  // rolls back unless committed
    void commit();

private:
    World& w;
    Bytes before;
    bool open = false;
};

template <typename F>
auto withServer(World& w, F&& fn) REQUIRES(w.mutex_) {
    ServerTransaction transaction(w);
    if constexpr (std::is_void_v<decltype(fn(w.server))>) {
        fn(w.server);
        transaction.commit();
    } else {
        auto result = fn(w.server);
        transaction.commit();
        return result;
    }
}

// The start of a call that reaches the server: waits at a closed gate (until it opens, or
// `cancelled` answers true: CKErrorOperationCancelled), then throws the network's error or the
// operation's scripted next error.
void enter(control::Operation operation, const std::function<bool()>& cancelled = {});
// Throws the network's error when it is down.
void checkNetwork();

// Tells every engine of an account change.
void broadcastAccountChange(World& w, const events::AccountChange& change) REQUIRES(w.mutex_);

CKRecordID userRecordID(const std::string& name);

}  // namespace cloudkit::sim
