/*
 * Implements the server model, the CloudKit calls and the test controls over one shared World.
 * world() returns it, and the calls that touch it lock its mutex. A server call first passes
 * enter(), which holds it at a closed gate and raises network or scripted errors. It then works
 * inside a ServerTransaction, so a shared server file is read before and written after. Each
 * record save or delete, zone creation and zone deletion takes the next seq and is logged, which
 * is how databaseChangesSince and zoneChangesSince report what came after a token.
 */
#include "platform/cloudkit/simulated_cloud.h"

#include <algorithm>
#include <chrono>

#include "base/mutex.h"

namespace cloudkit::sim {
namespace {

// Wall-clock milliseconds since the epoch, used for the creation and modification dates of
// records.
std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Counts bytes and text by their length and any other value as 8. Example: a 10-byte blob, the
// text "abc" and one integer give 10 + 3 + 8 = 21.
std::int64_t valuesSize(const CKRecordValues& values) {
    std::int64_t total = 0;
    for (const auto& key : values.allKeys()) {
        const auto* value = values.objectForKey(key);
        if (const auto* bytes = std::get_if<Bytes>(value)) {
            total += std::int64_t(bytes->size());
        } else if (const auto* text = std::get_if<std::string>(value)) {
            total += std::int64_t(text->size());
        } else {
            total += 8;
        }
    }
    return total;
}

}  // namespace

// The size saveRecord charges against the quota. Keys and system fields are not counted.
std::int64_t recordSize(const CKRecord& record) {
    return valuesSize(record.values()) + valuesSize(record.encryptedValues());
}

// Assigning a default-constructed Server resets every field, so none is missed.
void Server::clear() {
    *this = Server();
}

// Pre-increments seq, so each entry gets a number above every earlier one. Callers read that
// number from seq straight afterwards.
void Server::log(const CKRecordZoneID& zone, bool deleted, CKDatabaseDeletionReason reason) {
    changeLog.push_back({++seq, zone, deleted, reason});
}

// Keeps one index entry per name, keyed by the seq of its latest change. Example: a record saved
// at 3 and again at 7 moves from key 3 to key 7, so a reader after token 5 sees it once. A before
// of 0 means there was no earlier entry.
void Server::Zone::changed(const std::string& name, std::int64_t before, std::int64_t now) {
    if (before != 0) changes.erase(before);
    changes.insert_or_assign(now, name);
}

// Saving an existing zone changes and logs nothing. A new zone gets a fresh generation, so zone
// tokens from an earlier zone with the same ID no longer match.
void Server::saveZone(const CKRecordZoneID& zone) {
    if (zones.count(zone) != 0) return;
    zones[zone].generation = ++generations;
    log(zone, false, {});
}

// Drops the zone with its records and tombstones, returns their counted bytes to the quota and
// logs the deletion with its reason. Returns false, and logs nothing, when the zone is missing.
bool Server::deleteZone(const CKRecordZoneID& zone, CKDatabaseDeletionReason reason) {
    const auto found = zones.find(zone);
    if (found == zones.end()) return false;
    for (const auto& [name, stored] : found->second.records) used -= stored.size;
    zones.erase(found);
    log(zone, true, reason);
    return true;
}

bool Server::hasZone(const CKRecordZoneID& zone) const {
    return zones.count(zone) != 0;
}

// With checkTag, a save must carry the stored record's change tag, or no tag for a record the
// server lacks. A mismatch returns CKErrorServerRecordChanged with the server's copy, and a tag on
// an unknown record returns CKErrorUnknownItem. Without checkTag, whatever is stored is
// overwritten.
std::variant<CKRecord, Error> Server::saveRecord(CKRecord record, bool checkTag,
                                                 std::int64_t quota) {
    const auto& id = record.recordID();
    const auto zone = zones.find(id.zoneID);
    if (zone == zones.end()) return Error(CKErrorZoneNotFound);
    auto& records = zone->second.records;
    const auto existing = records.find(id.recordName);
    const auto& tag = record.systemFields().recordChangeTag;
    if (checkTag) {
        if (existing != records.end() &&
            tag != existing->second.record.systemFields().recordChangeTag) {
            Error conflict(CKErrorServerRecordChanged);
            conflict.serverRecord = std::make_shared<const CKRecord>(existing->second.record);
            return conflict;
        }
        if (existing == records.end() && tag) return Error(CKErrorUnknownItem);
    }
    const auto size = recordSize(record);
    const auto oldSize = existing == records.end() ? 0 : existing->second.size;
    // Only the net growth counts. Replacing a 100-byte record with a 150-byte one under a quota of
    // 1000 needs used + 50 ≤ 1000. A quota of 0 or below means no limit.
    if (quota > 0 && used - oldSize + size > quota) return Error(CKErrorQuotaExceeded);

    const auto now = nowMillis();
    CKSystemFields system;
    // The tag names the seq the log call below will assign, so each save gets a tag no other save
    // has. A replaced record keeps its first creation date.
    system.recordChangeTag = "tag" + std::to_string(seq + 1);
    system.creationDate =
        existing == records.end() ? now : *existing->second.record.systemFields().creationDate;
    system.modificationDate = now;
    control::setSystemFields(record, system);
    used += size - oldSize;
    // A record saved again after a delete takes over its tombstone's slot in the index, so readers
    // see a modification and no deletion.
    std::int64_t before = existing == records.end() ? 0 : existing->second.seq;
    if (const auto tomb = zone->second.tombstones.find(id.recordName);
        tomb != zone->second.tombstones.end()) {
        before = tomb->second.seq;
        zone->second.tombstones.erase(tomb);
    }
    // log must run before changed and the insert, because both read the seq it assigns.
    log(id.zoneID, false, {});
    zone->second.changed(id.recordName, before, seq);
    records.insert_or_assign(id.recordName, Stored{record, seq, size});
    return record;
}

// Leaves a tombstone that keeps the record type, so zone changes can report the deletion with its
// type. The freed bytes return to the quota.
std::optional<Error> Server::deleteRecord(const CKRecordID& id) {
    const auto zone = zones.find(id.zoneID);
    if (zone == zones.end()) return Error(CKErrorZoneNotFound);
    const auto found = zone->second.records.find(id.recordName);
    if (found == zone->second.records.end()) return Error(CKErrorUnknownItem);
    used -= found->second.size;
    const auto type = found->second.record.recordType();
    const auto before = found->second.seq;
    zone->second.records.erase(found);
    log(id.zoneID, false, {});
    zone->second.changed(id.recordName, before, seq);
    zone->second.tombstones.insert_or_assign(id.recordName, Tombstone{seq, type});
    return std::nullopt;
}

std::optional<CKRecord> Server::record(const CKRecordID& id) const {
    const auto zone = zones.find(id.zoneID);
    if (zone == zones.end()) return std::nullopt;
    const auto found = zone->second.records.find(id.recordName);
    if (found == zone->second.records.end()) return std::nullopt;
    return found->second.record;
}

// Empty when the zone is missing; tombstones are not listed.
std::vector<CKRecordID> Server::recordIDs(const CKRecordZoneID& zone) const {
    std::vector<CKRecordID> ids;
    const auto found = zones.find(zone);
    if (found == zones.end()) return ids;
    for (const auto& [name, stored] : found->second.records) ids.push_back({name, zone});
    return ids;
}

std::vector<CKRecordZoneID> Server::zoneIDs() const {
    std::vector<CKRecordZoneID> ids;
    for (const auto& [id, zone] : zones) ids.push_back(id);
    return ids;
}

DatabaseChanges Server::databaseChangesSince(std::int64_t token) const {
    DatabaseChanges changes;
    // The current seq, so calling again with it reports only later changes.
    changes.token = seq;
    // Each zone changed since the token, in the order of its first change: deleted when its last
    // change deleted it, and deleted and then modified when it was deleted and made again since,
    // so that a machine drops what it held of the zone before it reads the new one.
    struct Seen {
        const LogEntry* lastDeletion = nullptr;
        bool existsNow = false;
    };
    std::vector<CKRecordZoneID> order;
    std::map<CKRecordZoneID, Seen> seen;
    // The log rises by seq, so upper_bound finds the first entry above the token. Example: after
    // token 4, a log of 5 save Z, 6 delete Z, 7 save Z gives Z deleted with the reason of 6 and
    // then modified; a log of 5 save Z, 6 delete Z gives Z deleted only.
    const auto first =
        std::upper_bound(changeLog.begin(), changeLog.end(), token,
                         [](std::int64_t t, const LogEntry& e) { return t < e.seq; });
    for (auto entry = first; entry != changeLog.end(); ++entry) {
        // A zone enters order only at its first entry. Later entries overwrite lastDeletion and
        // existsNow, so only the latest deletion's reason and the final state count.
        auto [found, added] = seen.try_emplace(entry->zone);
        if (added) order.push_back(entry->zone);
        if (entry->deleted) found->second.lastDeletion = &*entry;
        found->second.existsNow = !entry->deleted;
    }
    for (const auto& zone : order) {
        const Seen& s = seen[zone];
        if (s.lastDeletion != nullptr) changes.deleted.push_back({zone, s.lastDeletion->reason});
        if (s.existsNow) changes.modified.push_back(zone);
    }
    return changes;
}

// A token from another generation of the zone, such as one from before the zone was deleted and
// made again, restarts at 0 so the reader gets everything. Each page takes up to pageSize changes
// (at least 1) after the token's seq, in seq order. Example: changes at 2, 5 and 9, token seq 2
// and page size 1 give the record at 5, token seq 5, and more set to true.
ZonePage Server::zoneChangesSince(const CKRecordZoneID& zoneID, ZoneToken token,
                                  int pageSize) const {
    ZonePage page;
    const auto zone = zones.find(zoneID);
    // A missing zone gives an empty page with a default token.
    if (zone == zones.end()) return page;
    const auto since = token.generation == zone->second.generation ? token.seq : 0;
    page.token = {zone->second.generation, since};
    const auto limit = std::size_t(std::max(pageSize, 1));
    const auto& changes = zone->second.changes;
    auto change = changes.upper_bound(since);
    for (; change != changes.end() && page.modifications.size() + page.deletions.size() < limit;
         ++change) {
        const auto& [changeSeq, name] = *change;
        // A name that is neither a record nor a tombstone adds nothing to the page, but still
        // moves the token past it.
        if (const auto stored = zone->second.records.find(name);
            stored != zone->second.records.end()) {
            page.modifications.push_back(stored->second.record);
        } else if (const auto tomb = zone->second.tombstones.find(name);
                   tomb != zone->second.tombstones.end()) {
            page.deletions.push_back({{name, zoneID}, tomb->second.type});
        }
        page.token.seq = changeSeq;
    }
    page.more = change != changes.end();
    return page;
}

World& world() {
    static World* instance = new World;  // engines and detached tasks may outlive statics
    return *instance;
}

// Runs at the start of each server call. At a closed gate the call counts itself as held and wakes
// waitUntilHeld, then waits until the gate opens or cancelled() returns true; if cancelled, it
// throws CKErrorOperationCancelled. After the gate come the network check and then the operation's
// scripted error, which is thrown once and removed. Because the gate comes first, a held call
// meets the faults in force when it is released.
void enter(control::Operation operation, const std::function<bool()>& cancelled) {
    auto& w = world();
    tessel::MutexLock lock(w.mutex_);
    if (w.closedGates.count(operation) != 0) {
        ++w.held[operation];
        w.changed.signalAll();
        while (!(w.closedGates.count(operation) == 0 || (cancelled && cancelled()))) {
            w.changed.wait(w.mutex_);
        }
        --w.held[operation];
        if (cancelled && cancelled()) throw Error(CKErrorOperationCancelled);
    }
    if (w.networkDown) throw Error(std::string(CKErrorDomain), *w.networkDown);
    const auto scripted = w.next.find(operation);
    if (scripted != w.next.end()) {
        Error error = scripted->second;
        w.next.erase(scripted);
        throw error;
    }
}

// Checks only the network, with no gate and no scripted error.
void checkNetwork() {
    auto& w = world();
    tessel::MutexLock lock(w.mutex_);
    if (w.networkDown) throw Error(std::string(CKErrorDomain), *w.networkDown);
}

CKRecordID userRecordID(const std::string& name) {
    return {name, {"_defaultZone", std::string(CKCurrentUserDefaultName)}};
}

}  // namespace cloudkit::sim

namespace cloudkit {

// enter comes before the lock because it locks the mutex itself and may block at a gate. Every
// save and delete shares one transaction, so with a file the request makes one read and at most
// one write. Saving a zone that already exists still reports success.
CKDatabase::ModifyZonesResult CKDatabase::modifyRecordZones(
    const std::vector<CKRecordZone>& saving, const std::vector<CKRecordZoneID>& deleting) {
    sim::enter(control::Operation::modifyRecordZones);
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    sim::ServerTransaction transaction(w);
    ModifyZonesResult result;
    for (const auto& zone : saving) {
        w.server.saveZone(zone.zoneID);
        result.saveResults.push_back({zone.zoneID, nullptr});
    }
    for (const auto& zone : deleting) {
        const bool deleted = w.server.deleteZone(zone, CKDatabaseDeletionReason::deleted);
        result.deleteResults.push_back(
            {zone, deleted ? nullptr : std::make_shared<const Error>(CKErrorZoneNotFound)});
    }
    transaction.commit();
    return result;
}

// Each container has its own CKDatabase object, but every one acts on the single world server.
CKContainer::CKContainer(std::string identifier)
    : identifier(std::move(identifier)), database(std::make_shared<CKDatabase>()) {}

std::shared_ptr<CKContainer> CKContainer::withIdentifier(std::string identifier) {
    return std::make_shared<CKContainer>(std::move(identifier));
}

// Status is world state that toBytes never stores, so no transaction is needed.
CKAccountStatus CKContainer::accountStatus() {
    sim::enter(control::Operation::accountStatus);
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    return w.status;
}

CKRecordID CKContainer::fetchUserRecordID() {
    sim::enter(control::Operation::fetchUserRecordID);
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    if (!w.user) throw Error(CKErrorNotAuthenticated);
    return sim::userRecordID(*w.user);
}

// Returns the same database object on every call for this container.
std::shared_ptr<CKDatabase> CKContainer::privateCloudDatabase() {
    return database;
}

namespace control {
namespace {
// On the server, as another device would reach it: read from its file and written back.
template <typename F>
auto serving(F&& fn) {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    return sim::withServer(w, std::forward<F>(fn));
}
}  // namespace

// Also drops any server file, so later calls start from an empty in-memory server. signalAll wakes
// the calls held at gates, which now find every gate open.
void resetCloud() {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    w.status = CKAccountStatus::available;
    w.user = std::string(kDefaultUser);
    w.networkDown.reset();
    w.next.clear();
    w.recordFaults.clear();
    w.closedGates.clear();
    w.quota = 0;
    w.requestLimit = 0;
    w.pageSize = 400;
    w.file.reset();
    w.server.clear();
    w.changed.signalAll();
}

void setAccountStatus(CKAccountStatus status) {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    w.status = status;
}

// Unlike signIn, signOut and switchAccount, this tells no engine.
void setUserRecordName(std::optional<std::string> name) {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    w.user = std::move(name);
}

void signIn(const std::string& name) {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    w.user = name;
    // The change holds the user record ID built by userRecordID, as fetchUserRecordID returns it.
    // signOut and switchAccount also send the previous user's ID.
    sim::broadcastAccountChange(
        w, {events::AccountChange::ChangeType::signIn, std::nullopt, sim::userRecordID(name)});
}

void signOut() {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    std::optional<CKRecordID> previous;
    if (w.user) previous = sim::userRecordID(*w.user);
    w.user.reset();
    sim::broadcastAccountChange(
        w, {events::AccountChange::ChangeType::signOut, previous, std::nullopt});
}

void switchAccount(const std::string& name) {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    std::optional<CKRecordID> previous;
    if (w.user) previous = sim::userRecordID(*w.user);
    w.user = name;
    sim::broadcastAccountChange(
        w, {events::AccountChange::ChangeType::switchAccounts, previous, sim::userRecordID(name)});
}

void setNetworkDown(std::optional<std::int64_t> code) {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    w.networkDown = code;
}

void failNext(Operation operation, const Error& error) {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    // Only one error waits per operation; a second failNext replaces the first.
    w.next.insert_or_assign(operation, error);
}

void failRecord(const std::string& recordName, std::optional<std::int64_t> code) {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    if (code) {
        w.recordFaults.insert_or_assign(recordName, *code);
    } else {
        w.recordFaults.erase(recordName);
    }
}

// A closed gate is one set entry per operation, so two gates on the same operation share it, and
// opening either opens both.
Gate::Gate(Operation operation) : operation(operation) {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    w.closedGates.insert(operation);
}

Gate::~Gate() {
    open();
}

// enter signals the shared condition each time a call becomes held, which is what ends this wait.
void Gate::waitUntilHeld(int count) {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    while (w.held[operation] < count) w.changed.wait(w.mutex_);
}

// Also runs from the destructor, so a gate that goes out of scope releases its held calls.
void Gate::open() {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    w.closedGates.erase(operation);
    w.changed.signalAll();
}

void setQuota(std::int64_t bytes) {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    w.quota = bytes;
}

void setRequestLimit(std::int64_t bytes) {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    w.requestLimit = bytes;
}

void setFetchPageSize(int changes) {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    // Clamped to at least 1; zoneChangesSince clamps the same way.
    w.pageSize = std::max(changes, 1);
}

void serverSaveZone(const CKRecordZoneID& zone) {
    serving([&](sim::Server& server) { server.saveZone(zone); });
}

void serverDeleteZone(const CKRecordZoneID& zone, CKDatabaseDeletionReason reason) {
    serving([&](sim::Server& server) { server.deleteZone(zone, reason); });
}

// Creates the zone if needed and saves with no tag check and no quota, so saveRecord returns the
// stored record with its new tag.
CKRecord serverSave(CKRecord record) {
    return serving([&](sim::Server& server) {
        server.saveZone(record.recordID().zoneID);
        return std::get<CKRecord>(server.saveRecord(std::move(record), false, 0));
    });
}

// A missing zone or record is ignored.
void serverDelete(const CKRecordID& id) {
    serving([&](sim::Server& server) { server.deleteRecord(id); });
}

std::optional<CKRecord> serverRecord(const CKRecordID& id) {
    return serving([&](sim::Server& server) { return server.record(id); });
}

std::vector<CKRecordID> serverRecordIDs(const CKRecordZoneID& zone) {
    return serving([&](sim::Server& server) { return server.recordIDs(zone); });
}

bool serverHasZone(const CKRecordZoneID& zone) {
    return serving([&](sim::Server& server) { return server.hasZone(zone); });
}

int liveEngines() {
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    return int(w.engines.size());
}

}  // namespace control
}  // namespace cloudkit
