/*
 * Implements the simulated sync engine: the pending-change state with its hashed index, scope
 * checks, batch building, and the engine's fetch and send against the server in sim::world().
 * fetchChanges and sendChanges first pass sim::enter (gates, network and scripted errors) on the
 * calling thread, then run Impl::fetch or Impl::send synchronously on the engine's serial
 * executor, so delegate calls come one at a time. Each server access takes the world's mutex and
 * opens a ServerTransaction; the engine's own mutex guards only its change tokens and is never
 * held together with the world's. Cancellation is an epoch counter that cancelOperations bumps and
 * each running call compares against the value it read when it began.
 */
#include "platform/cloudkit/sync_engine.h"

#include <algorithm>
#include <atomic>

#include "base/mutex.h"

#include "platform/cloudkit/simulated_cloud.h"
#include "platform/foundation/dispatch_queue.h"

namespace cloudkit {

// ---- State -------------------------------------------------------------------------------------
namespace detail {
namespace {
// Mixes `value` into `seed` with shifts and an added constant, so the order of combining matters:
// combine(a, b) and combine(b, a) generally differ.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
// Uses both the zone name and the owner, so zones with one name under different owners usually
// hash apart.
std::size_t hashZone(const CKRecordZoneID& zone) {
    const std::hash<std::string> text;
    return combine(text(zone.zoneName), text(zone.ownerName));
}
}  // namespace

// Covers zone, record name and kind; a save and a delete of the same record differ in kind, so
// both can be pending at once as separate entries.
std::size_t ChangeHash::operator()(const CKSyncEnginePendingRecordZoneChange& change) const {
    return combine(combine(hashZone(change.recordID.zoneID),
                           std::hash<std::string>()(change.recordID.recordName)),
                   std::size_t(change.kind));
}

std::size_t ChangeHash::operator()(const CKSyncEnginePendingDatabaseChange& change) const {
    return combine(hashZone(change.zoneID), std::size_t(change.kind));
}
}  // namespace detail

std::vector<CKSyncEnginePendingRecordZoneChange> CKSyncEngineState::pendingRecordZoneChanges()
    const {
    tessel::MutexLock lock(mutex_);
    return {records.inOrder().begin(), records.inOrder().end()};
}

// The limit is checked before each push, so a limit of 0 gives an empty vector; out-of-scope
// changes are skipped without counting. Example: pending A (zone x), B (zone y), C (zone x), scope
// {x}, limit 2: returns A, C.
std::vector<CKSyncEnginePendingRecordZoneChange> CKSyncEngineState::pendingRecordZoneChanges(
    const CKSyncEngineScope& scope, std::size_t limit) const {
    std::vector<CKSyncEnginePendingRecordZoneChange> first;
    tessel::MutexLock lock(mutex_);
    for (const auto& change : records.inOrder()) {
        if (first.size() == limit) break;
        if (scope.contains(change)) first.push_back(change);
    }
    return first;
}

bool CKSyncEngineState::isPending(const CKSyncEnginePendingRecordZoneChange& change) const {
    tessel::MutexLock lock(mutex_);
    return records.contains(change);
}

std::vector<CKSyncEnginePendingDatabaseChange> CKSyncEngineState::pendingDatabaseChanges() const {
    tessel::MutexLock lock(mutex_);
    return {databases.inOrder().begin(), databases.inOrder().end()};
}

// A change already pending keeps its first position in the order; only new ones go to the end.
void CKSyncEngineState::addPendingRecordZoneChanges(
    const std::vector<CKSyncEnginePendingRecordZoneChange>& changes) {
    tessel::MutexLock lock(mutex_);
    for (const auto& change : changes) records.add(change);
}

void CKSyncEngineState::removePendingRecordZoneChanges(
    const std::vector<CKSyncEnginePendingRecordZoneChange>& changes) {
    tessel::MutexLock lock(mutex_);
    for (const auto& change : changes) records.remove(change);
}

void CKSyncEngineState::addPendingDatabaseChanges(
    const std::vector<CKSyncEnginePendingDatabaseChange>& changes) {
    tessel::MutexLock lock(mutex_);
    for (const auto& change : changes) databases.add(change);
}

void CKSyncEngineState::removePendingDatabaseChanges(
    const std::vector<CKSyncEnginePendingDatabaseChange>& changes) {
    tessel::MutexLock lock(mutex_);
    for (const auto& change : changes) databases.remove(change);
}

// A scope without a zone set covers every zone; an empty set covers none.
bool CKSyncEngineScope::contains(const CKRecordZoneID& zone) const {
    return !zoneIDs || zoneIDs->count(zone) != 0;
}

bool CKSyncEngineScope::contains(const CKSyncEnginePendingRecordZoneChange& change) const {
    return contains(change.recordID.zoneID);
}

// Deletes need no provider; each save asks recordProvider once, and a save it gives nothing for
// goes to recordIDsWithoutRecord, which send drops from pending without sending anything.
CKSyncEngineRecordZoneChangeBatch::CKSyncEngineRecordZoneChangeBatch(
    const std::vector<CKSyncEnginePendingRecordZoneChange>& pendingChanges,
    const std::function<std::optional<CKRecord>(const CKRecordID&)>& recordProvider) {
    for (const auto& change : pendingChanges) {
        if (change.kind == CKSyncEnginePendingRecordZoneChange::Kind::deleteRecord) {
            recordIDsToDelete.push_back(change.recordID);
        } else if (auto record = recordProvider(change.recordID)) {
            recordsToSave.push_back(std::move(*record));
        } else {
            recordIDsWithoutRecord.push_back(change.recordID);
        }
    }
}

// ---- Engine ------------------------------------------------------------------------------------
struct CKSyncEngine::Impl {
    // Set by the constructor; the Impl does not own the engine it points back to.
    CKSyncEngine* engine = nullptr;
    std::weak_ptr<CKSyncEngineDelegate> delegate;
    // Bumped by cancelOperations; an operation is cancelled once this differs from the value it
    // read at its start.
    std::atomic<std::uint64_t> cancelEpoch{0};
    tessel::Mutex mutex_;
    std::int64_t databaseToken GUARDED_BY(mutex_) = 0;
    // A zone missing here is read as a default ZoneToken (generation 0, seq 0) by fetch.
    std::map<CKRecordZoneID, sim::ZoneToken> zoneTokens GUARDED_BY(mutex_);
    // Serial queue on which fetch, send and account-change deliveries run one at a time.
    std::unique_ptr<foundation::DispatchQueue> executor;

    // A delegate that is gone gets nothing: the event is dropped, not queued.
    void deliver(const CKSyncEngineEvent& event) {
        if (auto target = delegate.lock()) target->handleEvent(event, *engine);
    }

    // Writes the version-1 layout that restore reads; keys on both sides must match. The pending
    // lists come through CKSyncEngineState, which takes its own lock while this one is held.
    CKSyncEngineStateSerialization serialize() {
        nlohmann::json zones = nlohmann::json::array();
        nlohmann::json records = nlohmann::json::array();
        nlohmann::json databases = nlohmann::json::array();
        tessel::MutexLock lock(mutex_);
        for (const auto& [zone, token] : zoneTokens) {
            zones.push_back({{"zone", zone.zoneName},
                             {"owner", zone.ownerName},
                             {"generation", token.generation},
                             {"seq", token.seq}});
        }
        for (const auto& change : engine->pending.pendingRecordZoneChanges()) {
            records.push_back(
                {{"save", change.kind == CKSyncEnginePendingRecordZoneChange::Kind::saveRecord},
                 {"name", change.recordID.recordName},
                 {"zone", change.recordID.zoneID.zoneName},
                 {"owner", change.recordID.zoneID.ownerName}});
        }
        for (const auto& change : engine->pending.pendingDatabaseChanges()) {
            databases.push_back(
                {{"save", change.kind == CKSyncEnginePendingDatabaseChange::Kind::saveZone},
                 {"zone", change.zoneID.zoneName},
                 {"owner", change.zoneID.ownerName}});
        }
        return {{"version", 1},
                {"database", databaseToken},
                {"zones", zones},
                {"pendingRecords", records},
                {"pendingZones", databases}};
    }

    // Takes up the state of a serialization; leaves everything empty when it cannot be read.
    void restore(const CKSyncEngineStateSerialization& s) {
        // Every field is parsed into locals first, so a missing key or wrong type throws before
        // anything is stored; a version other than 1 returns just as early.
        try {
            if (s.at("version").get<int>() != 1) return;
            std::map<CKRecordZoneID, sim::ZoneToken> tokens;
            for (const auto& z : s.at("zones")) {
                tokens[{z.at("zone").get<std::string>(), z.at("owner").get<std::string>()}] = {
                    z.at("generation").get<std::int64_t>(), z.at("seq").get<std::int64_t>()};
            }
            std::vector<CKSyncEnginePendingRecordZoneChange> records;
            for (const auto& r : s.at("pendingRecords")) {
                records.push_back(
                    {r.at("save").get<bool>()
                         ? CKSyncEnginePendingRecordZoneChange::Kind::saveRecord
                         : CKSyncEnginePendingRecordZoneChange::Kind::deleteRecord,
                     {r.at("name").get<std::string>(),
                      {r.at("zone").get<std::string>(), r.at("owner").get<std::string>()}}});
            }
            std::vector<CKSyncEnginePendingDatabaseChange> databases;
            for (const auto& d : s.at("pendingZones")) {
                databases.push_back(
                    {d.at("save").get<bool>() ? CKSyncEnginePendingDatabaseChange::Kind::saveZone
                                              : CKSyncEnginePendingDatabaseChange::Kind::deleteZone,
                     {d.at("zone").get<std::string>(), d.at("owner").get<std::string>()}});
            }
            const auto database = s.at("database").get<std::int64_t>();
            {
                tessel::MutexLock lock(mutex_);
                databaseToken = database;
                zoneTokens = std::move(tokens);
            }
            // Pending changes are added to what the state already holds, not put in its place;
            // duplicates within the serialization collapse to one.
            engine->pending.addPendingRecordZoneChanges(records);
            engine->pending.addPendingDatabaseChanges(databases);
        } catch (const nlohmann::json::exception&) {
            // Not a state this engine wrote: start from nothing.
        }
    }

    void fetch(const CKSyncEngineFetchChangesOptions& requested,
               const std::function<bool()>& cancelled) {
        // The delegate may change the options; only their scope is used, and only to pick which
        // zones' records are read, not which database changes are told.
        auto options = requested;
        if (auto target = delegate.lock())
            options = target->nextFetchChangesOptions(options, *engine);
        deliver(events::WillFetchChanges{});
        auto& w = sim::world();
        sim::DatabaseChanges changes;
        std::int64_t since = 0;
        {
            tessel::MutexLock lock(mutex_);
            since = databaseToken;
        }
        int pageSize = 1;
        std::vector<CKRecordZoneID> zones;
        {
            tessel::MutexLock lock(w.mutex_);
            // Never committed: a pure read, so the destructor rolls the transaction back and the
            // server is left as it was loaded.
            sim::ServerTransaction transaction(w);
            changes = w.server.databaseChangesSince(since);
            pageSize = w.pageSize;
            // The zone list is read in the same transaction as the database changes, so record
            // pages below are fetched only for zones that existed at that moment.
            zones = w.server.zoneIDs();
        }
        // A zone deleted and made again since the last fetch: its deletion is told first, on its
        // own, so that the delegate drops what it held before it hears of the new zone.
        const std::set<CKRecordZoneID> modified(changes.modified.begin(), changes.modified.end());
        // Example: zone Z deleted and saved again since `since` shows up in both lists, so two
        // events go out: first only the deletions, then only the modifications.
        const bool remade =
            std::any_of(changes.deleted.begin(), changes.deleted.end(),
                        [&](const auto& deletion) { return modified.count(deletion.zoneID) != 0; });
        if (remade) {
            deliver(events::FetchedDatabaseChanges{{}, changes.deleted});
            events::FetchedDatabaseChanges event;
            for (const auto& zone : changes.modified) event.modifications.push_back({zone});
            deliver(event);
        } else if (!changes.modified.empty() || !changes.deleted.empty()) {
            events::FetchedDatabaseChanges event;
            for (const auto& zone : changes.modified) event.modifications.push_back({zone});
            event.deletions = changes.deleted;
            deliver(event);
        }
        {
            tessel::MutexLock lock(mutex_);
            // Dropping a deleted zone's token makes its records (if it was remade) be read from
            // the start by the page loop below.
            for (const auto& deletion : changes.deleted) zoneTokens.erase(deletion.zoneID);
            databaseToken = changes.token;
        }
        // The state is handed over once per fetch, when anything moved: a state lists every
        // zone's token and every pending change, so one per page of every zone would cost the
        // square of the zones. A fetch that ends early hands over what it read so far.
        bool moved = since != changes.token;
        try {
            for (const auto& zone : zones) {
                if (!options.scope.contains(zone)) continue;
                for (;;) {
                    // Checked once per page before reading; pages already delivered stay delivered
                    // and their tokens kept.
                    if (cancelled()) throw Error(CKErrorOperationCancelled);
                    sim::ZoneToken token;
                    {
                        tessel::MutexLock lock(mutex_);
                        // operator[] inserts a default token for a zone seen for the first time,
                        // which later appears in the serialization.
                        token = zoneTokens[zone];
                    }
                    sim::ZonePage page;
                    {
                        tessel::MutexLock lock(w.mutex_);
                        sim::ServerTransaction transaction(w);
                        page = w.server.zoneChangesSince(zone, token, pageSize);
                    }
                    // An empty page ends the zone without moving its token and without counting as
                    // movement.
                    if (page.modifications.empty() && page.deletions.empty()) break;
                    deliver(events::FetchedRecordZoneChanges{std::move(page.modifications),
                                                             std::move(page.deletions)});
                    {
                        tessel::MutexLock lock(mutex_);
                        // The token moves only after the page was delivered, so a fetch stopped
                        // between pages resumes after the last delivered page.
                        zoneTokens[zone] = page.token;
                    }
                    moved = true;
                    // Pages repeat until the server reports no more; with a page size of 400 and
                    // 900 changes this reads three pages.
                    if (!page.more) break;
                }
            }
        } catch (...) {
            // On failure the state read so far is still handed over, then the error propagates and
            // DidFetchChanges is not delivered.
            if (moved) deliver(events::StateUpdate{serialize()});
            throw;
        }
        if (moved) deliver(events::StateUpdate{serialize()});
        deliver(events::DidFetchChanges{});
    }

    void send(const CKSyncEngineSendChangesOptions& options,
              const std::function<bool()>& cancelled) {
        auto& w = sim::world();
        // Zones first.
        events::SentDatabaseChanges zonesSent;
        std::vector<CKSyncEnginePendingDatabaseChange> done;
        // Iterates a snapshot; out-of-scope zone changes stay pending, and each change gets its
        // own committed transaction.
        for (const auto& change : engine->pending.pendingDatabaseChanges()) {
            if (!options.scope.contains(change.zoneID)) continue;
            tessel::MutexLock lock(w.mutex_);
            sim::ServerTransaction transaction(w);
            if (change.kind == CKSyncEnginePendingDatabaseChange::Kind::saveZone) {
                w.server.saveZone(change.zoneID);
                zonesSent.savedZones.push_back({change.zoneID});
            } else {
                // The result is not looked at: a delete counts as sent and lands in deletedZoneIDs
                // either way.
                w.server.deleteZone(change.zoneID, CKDatabaseDeletionReason::deleted);
                zonesSent.deletedZoneIDs.push_back(change.zoneID);
            }
            transaction.commit();
            done.push_back(change);
        }
        engine->pending.removePendingDatabaseChanges(done);
        if (!done.empty()) deliver(zonesSent);

        const CKSyncEngineSendChangesContext context{options};
        bool sentAny = false;
        for (;;) {
            if (cancelled()) throw Error(CKErrorOperationCancelled);
            // The delegate is held only for the batch call and released before network and server
            // work; a delegate that is gone ends sending.
            auto target = delegate.lock();
            if (!target) break;
            auto batch = target->nextRecordZoneChangeBatch(context, *engine);
            target.reset();
            if (!batch) break;
            // Throws before the batch's transaction opens, so nothing of this batch is removed
            // from pending.
            sim::checkNetwork();

            std::vector<CKSyncEnginePendingRecordZoneChange> sent;
            events::SentRecordZoneChanges event;
            {
                tessel::MutexLock lock(w.mutex_);
                sim::ServerTransaction transaction(w);
                // All saves are sized together. Example: request limit 1000, two records of 600
                // each: total 1200, so both saves fail with CKErrorLimitExceeded while the batch's
                // deletes still run.
                std::int64_t total = 0;
                for (const auto& record : batch->recordsToSave) total += sim::recordSize(record);
                const bool tooLarge = w.requestLimit > 0 && total > w.requestLimit;
                for (const auto& record : batch->recordsToSave) {
                    sent.push_back(
                        {CKSyncEnginePendingRecordZoneChange::Kind::saveRecord, record.recordID()});
                    // A scripted fault by record name fails the save with that code in
                    // CKErrorDomain; the size check takes precedence.
                    const auto fault = w.recordFaults.find(record.recordID().recordName);
                    if (tooLarge) {
                        event.failedRecordSaves.push_back({record, Error(CKErrorLimitExceeded)});
                    } else if (fault != w.recordFaults.end()) {
                        event.failedRecordSaves.push_back(
                            {record, Error(std::string(CKErrorDomain), fault->second)});
                    } else {
                        // `true`: a client save, refused when the record's change tag is not the
                        // server's; the world's quota applies.
                        auto result = w.server.saveRecord(record, true, w.quota);
                        if (auto* saved = std::get_if<CKRecord>(&result)) {
                            event.savedRecords.push_back(std::move(*saved));
                        } else {
                            event.failedRecordSaves.push_back(
                                {record, std::get<Error>(std::move(result))});
                        }
                    }
                }
                for (const auto& id : batch->recordIDsToDelete) {
                    sent.push_back({CKSyncEnginePendingRecordZoneChange::Kind::deleteRecord, id});
                    if (auto error = w.server.deleteRecord(id)) {
                        event.failedRecordDeletes.emplace_back(id, std::move(*error));
                    } else {
                        event.deletedRecordIDs.push_back(id);
                    }
                }
                // Counted as sent so they leave pending, yet no event entry names them.
                for (const auto& id : batch->recordIDsWithoutRecord) {
                    sent.push_back({CKSyncEnginePendingRecordZoneChange::Kind::saveRecord, id});
                }
                transaction.commit();
            }
            // Counting around the removal detects a batch that removed nothing from pending.
            const auto before = engine->pending.pendingRecordZoneChangeCount();
            engine->pending.removePendingRecordZoneChanges(sent);
            const auto after = engine->pending.pendingRecordZoneChangeCount();
            // A batch holding only records without a record produces no event but still shrinks
            // pending.
            if (!event.savedRecords.empty() || !event.failedRecordSaves.empty() ||
                !event.deletedRecordIDs.empty() || !event.failedRecordDeletes.empty()) {
                deliver(event);
                sentAny = true;
            }
            // A delegate that keeps offering changes that are no longer pending would loop.
            if (before == after) break;
        }
        // The state is handed over once per send, only when some event went out or zone changes
        // were sent.
        if (sentAny || !done.empty()) deliver(events::StateUpdate{serialize()});
    }
};

// The executor exists before the engine is listed in w.engines, since broadcastAccountChange
// queues onto it as soon as the engine is listed.
CKSyncEngine::CKSyncEngine(CKSyncEngineConfiguration configuration)
    : impl(std::make_shared<Impl>()) {
    impl->engine = this;
    impl->delegate = configuration.delegate;
    impl->executor = std::make_unique<foundation::DispatchQueue>("CKSyncEngine");
    if (configuration.stateSerialization) impl->restore(*configuration.stateSerialization);
    auto& w = sim::world();
    tessel::MutexLock lock(w.mutex_);
    w.engines.insert(impl.get());
}

// Unlisting first stops new account changes being queued; resetting the executor afterwards drains
// those already queued while the Impl and its engine pointer are still valid.
CKSyncEngine::~CKSyncEngine() {
    {
        auto& w = sim::world();
        tessel::MutexLock lock(w.mutex_);
        w.engines.erase(impl.get());
    }
    impl->executor.reset();  // runs what is queued, then its thread ends
}

void CKSyncEngine::fetchChanges(const CKSyncEngineFetchChangesOptions& options) {
    // Read before enter, so a cancelOperations during a wait at a closed gate already makes
    // `cancelled` true.
    const auto epoch = impl->cancelEpoch.load();
    const std::function<bool()> cancelled = [this, epoch] { return impl->cancelEpoch != epoch; };
    sim::enter(control::Operation::fetchChanges, cancelled);
    // sync blocks the caller until fetch ends, which keeps the by-reference captures valid.
    impl->executor->sync([&] { impl->fetch(options, cancelled); });
}

void CKSyncEngine::sendChanges(const CKSyncEngineSendChangesOptions& options) {
    const auto epoch = impl->cancelEpoch.load();
    const std::function<bool()> cancelled = [this, epoch] { return impl->cancelEpoch != epoch; };
    sim::enter(control::Operation::sendChanges, cancelled);
    impl->executor->sync([&] { impl->send(options, cancelled); });
}

void CKSyncEngine::cancelOperations() {
    // The signal is sent under the world's mutex so a call waiting at a gate wakes and checks
    // `cancelled`.
    ++impl->cancelEpoch;
    {
        auto& w = sim::world();
        tessel::MutexLock lock(w.mutex_);
        w.changed.signalAll();
    }
    // Returns only after the task running now has ended, as the queue runs one task at a time.
    impl->executor->sync([] {});  // what was running has ended
}

namespace sim {
// Requires w.mutex_; deliveries go out asynchronously so no delegate is called while the world is
// locked, each task holding its own copy of `change`.
void broadcastAccountChange(World& w, const events::AccountChange& change) {
    for (auto* engine : w.engines) {
        engine->executor->async([engine, change] { engine->deliver(change); });
    }
}
}  // namespace sim

}  // namespace cloudkit
