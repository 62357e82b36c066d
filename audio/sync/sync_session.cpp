/*
 * Runs a sync session on a CloudKit private database through a CKSyncEngine. start runs one
 * command at a time on a detached task, and every result reaches the JVM side as an encoded event
 * pushed onto `queue`, ending with a done event that carries the outcome. open builds the engine
 * with automatic sync off and no pending work. send stages records in `outgoing`, pushes them and
 * retries oversize ones one per batch. The engine calls back into nextRecordZoneChangeBatch and
 * handleEvent, and one mutex guards the state that these callbacks share with the commands.
 */
#include "audio/sync/sync_session.h"

#include <limits>
#include <set>
#include <type_traits>
#include <utility>

#include "audio/sync/constants.h"
#include "audio/sync/entitlement.h"
#include "audio/sync/outcome.h"
#include "audio/sync/platform_record.h"
#include "audio/sync/record_rules.h"
#include "audio/sync/user_hash.h"
#include "audio/sync/wire_json.h"
#include "platform/cloudkit/system_fields_archive.h"
#include "platform/foundation/tasks.h"

namespace tessel::sync {

using namespace cloudkit;
using RecordChange = CKSyncEnginePendingRecordZoneChange;
using DatabaseChange = CKSyncEnginePendingDatabaseChange;

// Carries what create decoded from the saved state into the constructor.
struct SyncSession::Private {
    std::optional<nlohmann::json> restored;
    bool zone = false;
};

namespace {

// Only CloudKit errors match, so a non-CloudKit error with the same numeric code does not count.
bool isCloudKitCode(const Error& error, std::int64_t code) {
    return error.isCloudKitError() && error.code() == code;
}

// The account word of a failed status or identity question.
Account unreachable(const Error& error) {
    return offline(error) ? Account::offline : Account::unavailable;
}

// What open and the probe learn of the account: the word, and the user when available.
struct AccountAnswer {
    Account account;
    std::optional<CKRecordID> user;
    std::shared_ptr<CKContainer> container;
};

AccountAnswer askAccount() {
    // Without the entitlement, no container is contacted at all.
    if (!syncEntitled()) return {Account::notEntitled, {}, {}};
    auto container = CKContainer::withIdentifier(std::string(kContainerIdentifier));
    CKAccountStatus status;
    try {
        // A thrown Error maps to offline or unavailable; any other exception maps to unavailable.
        status = container->accountStatus();
    } catch (const Error& error) {
        return {unreachable(error), {}, {}};
    } catch (...) {
        return {Account::unavailable, {}, {}};
    }
    switch (status) {
        case CKAccountStatus::available:
            break;
        case CKAccountStatus::noAccount:
            return {Account::noAccount, {}, {}};
        case CKAccountStatus::restricted:
            return {Account::restricted, {}, {}};
        // Any status other than the three listed reads as unavailable.
        default:
            return {Account::unavailable, {}, {}};
    }
    try {
        // The user and the container are returned only with an available account; open needs the
        // container for its database.
        return {Account::available, container->fetchUserRecordID(), container};
    } catch (const Error& error) {
        // Not being authenticated while fetching the user ID reads as having no account.
        return {isCloudKitCode(error, CKErrorNotAuthenticated) ? Account::noAccount
                                                               : unreachable(error),
                {},
                {}};
    } catch (...) {
        return {Account::unavailable, {}, {}};
    }
}

}  // namespace

// `serialization` starts as the restored engine state, so emitState can re-encode it before the
// engine reports a new one.
SyncSession::SyncSession(Private p)
    : restored(std::move(p.restored)), serialization(restored), zoneReady(p.zone) {}

std::shared_ptr<SyncSession> SyncSession::create(std::optional<std::string_view> state) {
    Private p;
    if (state) {
        // Saved state that cannot be decoded leaves `p` empty: no engine state, and the zone is
        // not known to exist.
        if (auto saved = decodeSavedState(*state)) {
            p.restored = std::move(saved->engine);
            p.zone = saved->zone;
        }
    }
    return std::make_shared<SyncSession>(std::move(p));
}

std::int32_t SyncSession::start(Command command) {
    MutexLock lock(mutex_);
    if (closed) return -1;
    // -1 means closed and -2 means a command is running; `task` is set under the same lock, so two
    // concurrent starts cannot both pass.
    if (task) return -2;
    task = true;
    // The task holds a shared pointer to the session, so the session outlives a close made while
    // the command runs.
    foundation::detach([self = shared_from_this(), command = std::move(command)] {
        Outcome r = Outcome::failed;
        try {
            // Any exception leaves `r` as failed.
            r = command(*self);
        } catch (...) {
            // An unexpected failure still ends the command with an outcome.
        }
        {
            MutexLock lock(self->mutex_);
            // `task` is cleared before done is emitted, so a start issued on seeing done is not
            // refused with -2.
            self->task = false;
        }
        self->emit(events::done(r));
    });
    return 0;
}

void SyncSession::close() {
    std::shared_ptr<CKSyncEngine> taken;
    {
        MutexLock lock(mutex_);
        closed = true;  // also cancels a running command: its next push sees it
        // With `outgoing` emptied, the record provider finds nothing more to upload.
        outgoing.clear();
        taken = std::move(engine);
    }
    // Closing the queue wakes a blocked poll and releases producers waiting for room, including
    // this session's emits.
    queue.close();
    if (taken) {
        // The cancellation runs on its own task, so close returns without waiting for it.
        foundation::detach([taken = std::move(taken)] { taken->cancelOperations(); });
    }
}

void SyncSession::emit(const WireEvent& event) {
    // An event that encode cannot turn into a document is not pushed.
    if (auto document = encode(event)) queue.push(std::move(*document));
}

// Returns a copy of the pointer, so the caller can keep using the engine after close has taken it
// from the session.
std::shared_ptr<CKSyncEngine> SyncSession::engineRef() {
    MutexLock lock(mutex_);
    return engine;
}

bool SyncSession::zoneKnown() {
    MutexLock lock(mutex_);
    return zoneReady;
}

bool SyncSession::hasEngine() {
    return engineRef() != nullptr;
}

// ---- Open and the account probe ----------------------------------------------------------------
Outcome SyncSession::open() {
    auto answer = askAccount();
    // An unusable account is reported as an account event while the command still ends ok; no
    // engine is installed.
    if (answer.account != Account::available) {
        emit(events::account(answer.account));
        return Outcome::ok;
    }
    CKSyncEngineConfiguration configuration;
    configuration.database = answer.container->privateCloudDatabase();
    configuration.stateSerialization = restored;
    // The engine holds the session only weakly as its delegate.
    configuration.delegate = weak_from_this();
    configuration.automaticallySync = false;
    auto built = std::make_shared<CKSyncEngine>(std::move(configuration));
    // Work is only ever queued by the send command itself.
    built->state().removePendingRecordZoneChanges(built->state().pendingRecordZoneChanges());
    built->state().removePendingDatabaseChanges(built->state().pendingDatabaseChanges());
    bool installed = false;
    {
        MutexLock lock(mutex_);
        // A close during the account question wins: the engine is not installed and the command
        // fails.
        if (!closed) {
            container = answer.container;
            engine = built;
            installed = true;
        }
    }
    if (!installed) {
        built.reset();  // joins the engine's executor: outside the lock
        return Outcome::failed;
    }
    // The user is set here, because askAccount fills it whenever the account is available.
    emit(events::account(Account::available, userHash(*answer.user)));
    return Outcome::ok;
}

std::string cloudUser() {
    const auto answer = askAccount();
    if (answer.account == Account::available) return "AVAILABLE " + userHash(*answer.user);
    return std::string(word(answer.account));
}

// ---- Fetch, send, delete zone ------------------------------------------------------------------
Outcome SyncSession::fetch() {
    const auto e = engineRef();
    // Without an engine, because open did not succeed or the session was closed, the answer is the
    // account outcome.
    if (!e) return Outcome::account;
    try {
        // The fetched changes arrive through handleEvent, not through this call's result.
        e->fetchChanges(CKSyncEngineFetchChangesOptions{});
        return Outcome::ok;
    } catch (...) {
        return outcome(std::current_exception());
    }
}

Outcome SyncSession::send(const SendRequest& request) {
    const auto e = engineRef();
    if (!e) return Outcome::account;

    Changes changes;  // the saves, then the deletions
    std::vector<std::string> refused;
    {
        MutexLock lock(mutex_);
        // Cleared first, so records left from an earlier send are never uploaded.
        outgoing.clear();
        if (!closed) {
            for (const auto& record : request.records) {
                // A record is refused when its name, type or fields break the rules, or when its
                // name already appeared in this request; the first of the duplicates wins.
                const bool accepted = validName(record.name) && validType(record.type) &&
                                      validFields(record.fields) &&
                                      outgoing.count(record.name) == 0;
                if (!accepted) {
                    refused.push_back(record.name);
                    continue;
                }
                outgoing.emplace(record.name, record);
                changes.push_back({RecordChange::Kind::saveRecord, {record.name, syncZone()}});
            }
        }
    }
    for (const auto& name : refused) {
        // Refused records whose names are invalid get no event, since there is no valid name to
        // report.
        if (validName(name)) emit(events::failed(name, Failure::other));
    }
    std::set<std::string> deleted;
    for (const auto& name : request.deletes) {
        // Deletions are deduplicated, and invalid names are dropped without an event.
        if (validName(name) && deleted.insert(name).second) {
            changes.push_back({RecordChange::Kind::deleteRecord, {name, syncZone()}});
        }
    }

    const Outcome first = push(e, changes);
    std::vector<std::string> tooLarge;
    {
        MutexLock lock(mutex_);
        // `oversize` holds the records the first push refused as too large; `single` makes
        // nextRecordZoneChangeBatch hand out one record per batch so each retried record goes
        // alone.
        tooLarge = std::exchange(oversize, {});
        single = true;
    }
    Outcome r = first;
    // The retry runs only after a first push that succeeded.
    if (first == Outcome::ok && !tooLarge.empty()) {
        Changes retry;
        for (const auto& name : tooLarge) {
            retry.push_back({RecordChange::Kind::saveRecord, {name, syncZone()}});
        }
        r = push(e, retry);
    }
    {
        MutexLock lock(mutex_);
        tooLarge = std::exchange(oversize, {});  // refused again when alone
        single = false;
        // Emptying `outgoing` leaves the provider nothing once send has ended.
        outgoing.clear();
    }
    for (const auto& name : tooLarge) emit(events::failed(name, Failure::tooLarge));
    return r;
}

Outcome SyncSession::push(const std::shared_ptr<CKSyncEngine>& e, const Changes& changes) {
    bool ready = false;
    {
        // A closed session is also a cancelled command.
        MutexLock lock(mutex_);
        // A session closed before the push fails the push.
        if (closed) return Outcome::failed;
        ready = zoneReady;
    }
    const std::vector<DatabaseChange> zoneSave{{DatabaseChange::Kind::saveZone, syncZone()}};
    // The zone save is queued only while the zone is not known to exist.
    if (!ready) e->state().addPendingDatabaseChanges(zoneSave);
    e->state().addPendingRecordZoneChanges(changes);
    Outcome r = Outcome::ok;
    try {
        e->sendChanges(CKSyncEngineSendChangesOptions{});
    } catch (const Error& error) {
        // The records refused one by one arrive through the sent-changes event.
        if (!isCloudKitCode(error, CKErrorPartialFailure)) r = outcome(error);
    } catch (...) {
        r = outcome(std::current_exception());
    }
    // Removing the changes again after the send leaves the engine with no pending work between
    // commands.
    e->state().removePendingRecordZoneChanges(changes);
    if (!ready) e->state().removePendingDatabaseChanges(zoneSave);
    return r;
}

Outcome SyncSession::deleteZone() {
    std::shared_ptr<CKContainer> c;
    {
        MutexLock lock(mutex_);
        c = container;
    }
    if (!c) return Outcome::account;
    // A zone that is not there is as good as deleted; any other error of the zone itself,
    // CloudKit's or not, is the outcome.
    const auto itemOutcome = [](const Error* error) -> std::optional<Outcome> {
        // A null error means the zone was deleted.
        if (error == nullptr || isCloudKitCode(*error, CKErrorZoneNotFound)) return std::nullopt;
        return outcome(*error);
    };
    try {
        // Deletes the sync zone and saves no zone.
        const auto result = c->privateCloudDatabase()->modifyRecordZones({}, {syncZone()});
        for (const auto& item : result.deleteResults) {
            // Results for other zones are ignored.
            if (item.zoneID != syncZone()) continue;
            if (auto failed = itemOutcome(item.error.get())) return *failed;
        }
    } catch (const Error& error) {
        if (isCloudKitCode(error, CKErrorPartialFailure)) {
            // On a partial failure, the zone's own item error decides.
            if (auto failed = itemOutcome(error.partialError(CKItemID{syncZone()}))) return *failed;
        } else if (!isCloudKitCode(error, CKErrorZoneNotFound)) {
            return outcome(error);
        }
    } catch (...) {
        return outcome(std::current_exception());
    }
    MutexLock lock(mutex_);
    // The zone is no longer known, so the next push queues the zone save again.
    zoneReady = false;
    return Outcome::ok;
}

std::optional<CKSyncEngineRecordZoneChangeBatch> SyncSession::nextRecordZoneChangeBatch(
    const CKSyncEngineSendChangesContext& context, CKSyncEngine& e) {
    bool one = false;
    {
        MutexLock lock(mutex_);
        one = single;
    }
    const Changes pending = e.state().pendingRecordZoneChanges(
        context.options.scope, one ? 1 : std::numeric_limits<std::size_t>::max());
    if (pending.empty()) return std::nullopt;
    // The engine calls the provider while it holds this delegate, so `this` is alive.
    return CKSyncEngineRecordZoneChangeBatch(
        pending, [this](const CKRecordID& id) -> std::optional<CKRecord> {
            // Nothing is returned for records outside the sync zone, or whose name is not staged
            // in `outgoing`, which close and the end of send both clear.
            if (id.zoneID != syncZone()) return std::nullopt;
            std::optional<WireRecord> record;
            {
                MutexLock lock(mutex_);
                const auto found = outgoing.find(id.recordName);
                if (found != outgoing.end()) record = found->second;
            }
            if (!record) return std::nullopt;
            return toPlatformRecord(*record, id);
        });
}

// ---- Engine events -----------------------------------------------------------------------------
void SyncSession::handleEvent(const CKSyncEngineEvent& event, CKSyncEngine&) {
    std::visit(
        [this](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, cloudkit::events::StateUpdate>) {
                // The engine's new serialization is stored and emitted with the zone flag.
                emitState(e.stateSerialization);
            } else if constexpr (std::is_same_v<E, cloudkit::events::AccountChange>) {
                accountChanged(e);
            } else if constexpr (std::is_same_v<E, cloudkit::events::FetchedDatabaseChanges>) {
                fetchedZones(e);
            } else if constexpr (std::is_same_v<E, cloudkit::events::FetchedRecordZoneChanges>) {
                fetchedRecords(e);
            } else if constexpr (std::is_same_v<E, cloudkit::events::SentDatabaseChanges>) {
                bool saved = false;
                // A confirmed save of the sync zone marks the zone ready and re-emits the stored
                // state, so the saved zone flag follows.
                for (const auto& zone : e.savedZones) saved = saved || zone.zoneID == syncZone();
                if (saved) {
                    {
                        MutexLock lock(mutex_);
                        zoneReady = true;
                    }
                    emitState(std::nullopt);
                }
            } else if constexpr (std::is_same_v<E, cloudkit::events::SentRecordZoneChanges>) {
                sentRecords(e);
            }
        },
        event);
}

void SyncSession::emitState(std::optional<nlohmann::json> s) {
    std::optional<std::string> document;
    {
        MutexLock lock(mutex_);
        if (s) serialization = std::move(s);
        // Nothing is emitted until some serialization exists; encoding under the lock keeps it
        // consistent with `zoneReady`.
        if (serialization) document = encode(SavedState{serialization, zoneReady});
    }
    if (document) emit(events::state(*document));
}

void SyncSession::accountChanged(const cloudkit::events::AccountChange& change) {
    using Type = cloudkit::events::AccountChange::ChangeType;
    switch (change.changeType) {
        case Type::signIn:
        case Type::switchAccounts:
            // A sign-in or switch without a current user emits nothing.
            if (change.currentUser) emit(events::user(userHash(*change.currentUser)));
            break;
        case Type::signOut:
            emit(events::user(std::nullopt));
            break;
    }
}

void SyncSession::fetchedZones(const cloudkit::events::FetchedDatabaseChanges& event) {
    bool seen = false;
    // A modification of the sync zone shows that it exists.
    for (const auto& zone : event.modifications) seen = seen || zone.zoneID == syncZone();
    if (seen) {
        MutexLock lock(mutex_);
        zoneReady = true;
    }
    for (const auto& deletion : event.deletions) {
        if (deletion.zoneID != syncZone()) continue;
        {
            MutexLock lock(mutex_);
            zoneReady = false;
        }
        // Each deletion of the sync zone is reported with the loss its reason maps to.
        emit(events::zone(lossFor(deletion.reason)));
    }
}

void SyncSession::fetchedRecords(const cloudkit::events::FetchedRecordZoneChanges& event) {
    std::vector<WireRecord> records;
    for (const auto& record : event.modifications) {
        // Records that wire cannot convert are dropped.
        if (auto converted = wire(record)) records.push_back(std::move(*converted));
    }
    std::vector<std::string> deleted;
    for (const auto& deletion : event.deletions) {
        const auto& id = deletion.recordID;
        if (id.zoneID == syncZone() && validName(id.recordName)) deleted.push_back(id.recordName);
    }
    if (!records.empty()) {
        // Any fetched record shows that the zone exists.
        MutexLock lock(mutex_);
        zoneReady = true;
    }
    std::vector<WireRecord> batch;
    std::int64_t sum = 0;
    for (auto& record : records) {
        const auto w = weight(record);
        // Batches split by weight: with weights 6, 5 and 3 against a limit of 10, the batches are
        // {6} and {5, 3}. A record heavier than the limit goes alone, and the deletions travel
        // only with the last batch.
        if (!batch.empty() && sum + w > kMaxFetchedWeight) {
            emit(events::fetched(std::exchange(batch, {}), {}));
            sum = 0;
        }
        batch.push_back(std::move(record));
        sum += w;
    }
    if (!batch.empty() || !deleted.empty()) {
        emit(events::fetched(std::move(batch), std::move(deleted)));
    }
}

void SyncSession::sentRecords(const cloudkit::events::SentRecordZoneChanges& event) {
    std::vector<WireRecord> saved;
    for (const auto& record : event.savedRecords) {
        const auto& id = record.recordID();
        if (id.zoneID != syncZone() || !validName(id.recordName) ||
            !validType(record.recordType())) {
            continue;
        }
        // A saved record is reported by name, type and archived system fields only, with no field
        // values.
        saved.push_back({id.recordName, record.recordType(), {}, archiveSystemFields(record)});
    }
    std::vector<std::string> deleted;
    for (const auto& id : event.deletedRecordIDs) {
        if (id.zoneID == syncZone()) deleted.push_back(id.recordName);
    }
    std::vector<WireRecord> conflicts;
    std::vector<std::pair<std::string, Failure>> failures;
    for (const auto& failed : event.failedRecordSaves) {
        const auto& id = failed.record.recordID();
        if (id.zoneID != syncZone()) continue;
        // Non-CloudKit errors get -1, so they fall through to the other failure.
        const auto code = failed.error.isCloudKitError() ? failed.error.code() : -1;
        if (code == CKErrorQuotaExceeded) {
            failures.emplace_back(id.recordName, Failure::quota);
        } else if (code == CKErrorLimitExceeded) {
            MutexLock lock(mutex_);
            // Too-large records are not reported here; send collects them for its one-by-one
            // retry.
            oversize.push_back(id.recordName);
        } else if (code == CKErrorUnknownItem) {
            failures.emplace_back(id.recordName, Failure::missing);
        } else if (auto server = code == CKErrorServerRecordChanged && failed.error.serverRecord
                                     ? wire(*failed.error.serverRecord)
                                     : std::nullopt) {
            conflicts.push_back(std::move(*server));
        } else {
            failures.emplace_back(id.recordName, Failure::other);
        }
    }
    for (const auto& [id, error] : event.failedRecordDeletes) {
        if (id.zoneID != syncZone()) continue;
        // A record or zone that is already gone counts as deleted.
        if (isCloudKitCode(error, CKErrorUnknownItem) ||
            isCloudKitCode(error, CKErrorZoneNotFound)) {
            deleted.push_back(id.recordName);
        } else {
            failures.emplace_back(id.recordName, Failure::other);
        }
    }
    // Saves and deletions go out in one event, then the conflicts, then the failures.
    if (!saved.empty() || !deleted.empty())
        emit(events::saved(std::move(saved), std::move(deleted)));
    for (auto& record : conflicts) emit(events::conflict(std::move(record)));
    for (auto& [name, failure] : failures) {
        // Failures whose names are invalid are not reported.
        if (validName(name)) emit(events::failed(name, failure));
    }
}

}  // namespace tessel::sync
