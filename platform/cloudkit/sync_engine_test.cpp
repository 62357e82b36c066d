/*
 * Tests the sync engine against the simulated cloud driven through control. Each test gets a
 * server that is reset before and after it. Each test builds an engine over a private database
 * with a Recorder as delegate, calls fetchChanges or sendChanges, and then checks the events the
 * Recorder captured. The Recorder answers the engine's batch requests from the engine's own
 * pending changes, looking up the records that save() offered before queuing them. The last pair
 * of tests shares one server file between this process and a child that reruns this same binary,
 * filtered to the child test.
 */
#include "platform/cloudkit/sync_engine.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "base/mutex.h"

#include "platform/cloudkit/control.h"

namespace cloudkit {
namespace {

const CKRecordZoneID kZone{"Z"};

// Builds a Note in kZone whose encrypted "body" holds `bytes` bytes of value 1, so body sizes can
// tell versions apart, such as 4 for a local note and 9 for the server edit.
CKRecord note(const std::string& name, std::size_t bytes = 4) {
    CKRecord record("Note", {name, kZone});
    record.encryptedValues().setObject("body", Bytes(bytes, 1));
    return record;
}

// Records what the engine reports and sends what `outgoing` holds.
class Recorder : public CKSyncEngineDelegate {
public:
    // The engine calls the delegate while tests read its results, and the cancellation test drains
    // an executor, so seen and outgoing are touched only under this mutex.
    tessel::Mutex mutex_;
    std::vector<CKSyncEngineEvent> seen GUARDED_BY(mutex_);
    std::map<CKRecordID, CKRecord> outgoing GUARDED_BY(mutex_);

    // Adds the record to what is sent.
    void offer(const CKRecord& record) {
        tessel::MutexLock lock(mutex_);
        // Offering a record ID again replaces the earlier copy, so a resend uses the latest
        // version of the record.
        outgoing.insert_or_assign(record.recordID(), record);
    }
    void handleEvent(const CKSyncEngineEvent& event, CKSyncEngine&) override {
        tessel::MutexLock lock(mutex_);
        seen.push_back(event);
    }
    std::optional<CKSyncEngineRecordZoneChangeBatch> nextRecordZoneChangeBatch(
        const CKSyncEngineSendChangesContext&, CKSyncEngine& engine) override {
        // The batch is built from every pending change in the engine's state, not from outgoing.
        // An empty list yields no batch at all.
        auto pending = engine.state().pendingRecordZoneChanges();
        if (pending.empty()) return std::nullopt;
        // The lookup takes the lock itself because the batch calls it later, when nothing here
        // holds the lock. An ID that was never offered maps to none.
        return CKSyncEngineRecordZoneChangeBatch(pending, [&](const CKRecordID& id) {
            tessel::MutexLock lock(mutex_);
            const auto found = outgoing.find(id);
            return found == outgoing.end() ? std::nullopt : std::optional<CKRecord>(found->second);
        });
    }
    // Returns copies of every captured event of type E in arrival order, so a test can inspect
    // them while the engine keeps reporting.
    template <typename E>
    std::vector<E> all() {
        tessel::MutexLock lock(mutex_);
        std::vector<E> out;
        for (const auto& event : seen) {
            if (const auto* e = std::get_if<E>(&event)) out.push_back(*e);
        }
        return out;
    }
};

// The cloud is reset on both sides of each test, so server data, limits and faults never carry
// into the next test.
struct SimulatedCloud : ::testing::Test {
    void SetUp() override { control::resetCloud(); }
    void TearDown() override { control::resetCloud(); }

    // Passing a state from an earlier StateUpdate makes the new engine resume from it instead of
    // starting from nothing.
    std::unique_ptr<CKSyncEngine> engine(const std::shared_ptr<Recorder>& delegate,
                                         std::optional<CKSyncEngineStateSerialization> state = {}) {
        return std::make_unique<CKSyncEngine>(
            CKSyncEngineConfiguration{CKContainer::withIdentifier("c")->privateCloudDatabase(),
                                      std::move(state), delegate, false});
    }
    // Records are offered before their save changes are queued, so the batch lookup already finds
    // them when sendChanges asks for a batch. Tests read the send events right after this returns.
    void save(const std::shared_ptr<Recorder>& delegate, CKSyncEngine& engine,
              const std::vector<CKRecord>& records) {
        std::vector<CKSyncEnginePendingRecordZoneChange> changes;
        for (const auto& record : records) {
            delegate->offer(record);
            changes.push_back(
                {CKSyncEnginePendingRecordZoneChange::Kind::saveRecord, record.recordID()});
        }
        engine.state().addPendingRecordZoneChanges(changes);
        engine.sendChanges();
    }
};

// Each of the 50 zones holds 3 records. The whole fetch must produce exactly one StateUpdate that
// covers all zones, and a repeat fetch with nothing new must produce none.
TEST_F(SimulatedCloud, AFetchOfManyZonesHandsOverOneState) {
    control::setFetchPageSize(2);
    constexpr int kZones = 50;
    for (int z = 0; z < kZones; ++z) {
        for (auto name : {"a", "b", "c"}) {
            CKRecord record("Note", {name, {"Z" + std::to_string(z)}});
            control::serverSave(record);
        }
    }
    auto delegate = std::make_shared<Recorder>();
    auto e = engine(delegate);
    e->fetchChanges();
    // With a page size of 2, each zone's 3 records come in pages of 2 and 1. That gives 2 pages
    // per zone, and 2 × 50 = 100.
    EXPECT_EQ(delegate->all<events::FetchedRecordZoneChanges>().size(), 2u * kZones);
    const auto states = delegate->all<events::StateUpdate>();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].stateSerialization.at("zones").size(), std::size_t(kZones));
    e->fetchChanges();  // nothing new: no state to hand over
    EXPECT_EQ(delegate->all<events::StateUpdate>().size(), 1u);
}

// Pending changes form an ordered set keyed by kind and record ID. A duplicate keeps its first
// position, removing a change that is not pending does nothing, and re-adding a removed change
// appends it.
TEST_F(SimulatedCloud, PendingChangesKeepTheirOrderAndAreListedByScope) {
    auto delegate = std::make_shared<Recorder>();
    auto e = engine(delegate);
    using Change = CKSyncEnginePendingRecordZoneChange;
    const Change a{Change::Kind::saveRecord, {"a", kZone}};
    const Change b{Change::Kind::saveRecord, {"b", {"Other"}}};
    const Change c{Change::Kind::deleteRecord, {"c", kZone}};
    const Change aDeleted{Change::Kind::deleteRecord, {"a", kZone}};
    // {a, b, c, a, aDeleted} becomes {a, b, c, aDeleted}. The second a is a duplicate, while
    // aDeleted is kept because a delete differs from a save of the same record.
    e->state().addPendingRecordZoneChanges({a, b, c, a, aDeleted});
    EXPECT_EQ(e->state().pendingRecordZoneChanges(), (std::vector<Change>{a, b, c, aDeleted}));
    e->state().removePendingRecordZoneChanges({b, {Change::Kind::saveRecord, {"zz", kZone}}});
    EXPECT_FALSE(e->state().isPending(b));
    EXPECT_TRUE(e->state().isPending(c));
    e->state().addPendingRecordZoneChanges({b});  // added again: now the newest
    EXPECT_EQ(e->state().pendingRecordZoneChanges(), (std::vector<Change>{a, c, aDeleted, b}));

    const CKSyncEngineScope zone{std::set<CKRecordZoneID>{kZone}};
    // Of a, c, aDeleted and b, only b lies outside kZone. The zone scope leaves a, c and aDeleted,
    // and the limit of 2 keeps a and c.
    EXPECT_EQ(e->state().pendingRecordZoneChanges(zone, 2), (std::vector<Change>{a, c}));
    EXPECT_EQ(e->state().pendingRecordZoneChanges(CKSyncEngineScope{}, 100),
              (std::vector<Change>{a, c, aDeleted, b}));
    // An empty scope matches every zone, and a limit of 0 lists nothing.
    EXPECT_TRUE(e->state().pendingRecordZoneChanges(zone, 0).empty());
}

// Three saves and one deletion make 3 changes. At a page size of 2, page 1 carries the
// modifications a and c, and page 2 carries the deletion of b.
TEST_F(SimulatedCloud, FetchPagesChangesAndAStateResumesWhereItLeftOff) {
    control::setFetchPageSize(2);
    for (auto name : {"a", "b", "c"}) control::serverSave(note(name));
    control::serverDelete({"b", kZone});
    auto delegate = std::make_shared<Recorder>();
    auto first = engine(delegate);
    first->fetchChanges();
    const auto pages = delegate->all<events::FetchedRecordZoneChanges>();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].modifications.size(), 2u);  // a, c
    ASSERT_EQ(pages[1].deletions.size(), 1u);
    EXPECT_EQ(pages[1].deletions[0].recordID.recordName, "b");
    ASSERT_EQ(delegate->all<events::FetchedDatabaseChanges>().size(), 1u);
    // The last StateUpdate is the one handed to the second engine, so it fetches only what came
    // after.
    const auto state = delegate->all<events::StateUpdate>().back().stateSerialization;

    control::serverSave(note("d"));
    auto later = std::make_shared<Recorder>();
    // A new Recorder and a new engine share only the serialized state, yet they see just "d".
    auto second = engine(later, state);
    second->fetchChanges();
    const auto news = later->all<events::FetchedRecordZoneChanges>();
    ASSERT_EQ(news.size(), 1u);
    ASSERT_EQ(news[0].modifications.size(), 1u);
    EXPECT_EQ(news[0].modifications[0].recordID().recordName, "d");

    // A zone that is gone is reported with its reason.
    control::serverDeleteZone(kZone, CKDatabaseDeletionReason::purged);
    // Deleting the zone shows up among the database changes, with its deletion reason, not among
    // the record changes.
    second->fetchChanges();
    const auto zones = later->all<events::FetchedDatabaseChanges>();
    ASSERT_EQ(zones.back().deletions.size(), 1u);
    EXPECT_EQ(zones.back().deletions[0].reason, CKDatabaseDeletionReason::purged);
}

TEST_F(SimulatedCloud, SavesConflictOnAStaleTagAndRespectLimits) {
    auto delegate = std::make_shared<Recorder>();
    auto e = engine(delegate);
    // The zone is queued for saving first, so record saves have a zone to land in until it is
    // deleted at the end.
    e->state().addPendingDatabaseChanges(
        {{CKSyncEnginePendingDatabaseChange::Kind::saveZone, kZone}});
    save(delegate, *e, {note("a")});
    ASSERT_EQ(delegate->all<events::SentDatabaseChanges>().size(), 1u);
    auto sent = delegate->all<events::SentRecordZoneChanges>();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].savedRecords.size(), 1u);
    // This is the record as the server returned it after the first save. Its system fields still
    // carry the change tag from before the other device's edit.
    const auto mine = sent[0].savedRecords[0];

    control::serverSave(note("a", 9));  // another device edits it
    // Resending that copy with its old tag must fail with ServerRecordChanged. The error carries
    // the server's copy, which has the 9-byte body.
    save(delegate, *e, {mine});
    sent = delegate->all<events::SentRecordZoneChanges>();
    ASSERT_EQ(sent.back().failedRecordSaves.size(), 1u);
    const auto& error = sent.back().failedRecordSaves[0].error;
    EXPECT_EQ(error.code(), CKErrorServerRecordChanged);
    ASSERT_NE(error.serverRecord, nullptr);
    EXPECT_EQ(std::get<Bytes>(*error.serverRecord->encryptedValues().objectForKey("body")).size(),
              9u);

    control::setRequestLimit(10);
    // Two records with 6-byte bodies against a limit of 10 are both refused. Only the second
    // refusal's code is checked.
    save(delegate, *e, {note("b", 6), note("c", 6)});
    sent = delegate->all<events::SentRecordZoneChanges>();
    ASSERT_EQ(sent.back().failedRecordSaves.size(), 2u);
    EXPECT_EQ(sent.back().failedRecordSaves[1].error.code(), CKErrorLimitExceeded);
    control::setRequestLimit(0);
    // A quota of 5 is below the 6-byte body, so the save fails with QuotaExceeded.
    control::setQuota(5);
    save(delegate, *e, {note("d", 6)});
    EXPECT_EQ(
        delegate->all<events::SentRecordZoneChanges>().back().failedRecordSaves[0].error.code(),
        CKErrorQuotaExceeded);
    // Failed saves leave nothing pending, so a retry needs the change to be queued again.
    EXPECT_TRUE(e->state().pendingRecordZoneChanges().empty());

    // Without the zone a save fails with "zone not found".
    control::setQuota(0);
    control::serverDeleteZone(kZone, CKDatabaseDeletionReason::deleted);
    save(delegate, *e, {note("e")});
    EXPECT_EQ(
        delegate->all<events::SentRecordZoneChanges>().back().failedRecordSaves[0].error.code(),
        CKErrorZoneNotFound);
}

// A downed network and failNext surface as an Error thrown from the calling method. failNext
// affects only the next sendChanges, so the call after it succeeds.
TEST_F(SimulatedCloud, FaultsGatesAndCancellation) {
    auto delegate = std::make_shared<Recorder>();
    auto e = engine(delegate);
    control::setNetworkDown(CKErrorNetworkUnavailable);
    try {
        e->fetchChanges();
        FAIL() << "fetched without a network";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), CKErrorNetworkUnavailable);
    }
    control::setNetworkDown(std::nullopt);
    control::failNext(control::Operation::sendChanges, Error(CKErrorZoneBusy));
    EXPECT_THROW(e->sendChanges(), Error);
    EXPECT_NO_THROW(e->sendChanges());

    // The gate holds the fetch inside its operation on another thread. waitUntilHeld makes sure
    // cancelOperations hits a running fetch, and the fetch then fails with OperationCancelled
    // through future::get.
    control::Gate gate(control::Operation::fetchChanges);
    auto fetch = std::async(std::launch::async, [&] { e->fetchChanges(); });
    gate.waitUntilHeld();
    e->cancelOperations();
    try {
        fetch.get();
        FAIL() << "a cancelled fetch succeeded";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), CKErrorOperationCancelled);
    }

    control::signOut();
    control::switchAccount("other");
    e->cancelOperations();  // drains the executor, so both changes have arrived
    const auto changes = delegate->all<events::AccountChange>();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].changeType, events::AccountChange::ChangeType::signOut);
    // The second account change is the switch, and it names the new user.
    EXPECT_EQ(changes[1].currentUser->recordName, "other");
    // Only engine e exists in this test, so exactly one engine is live.
    EXPECT_EQ(control::liveEngines(), 1);
}

// Names the environment variable that holds the server file path. Its presence is the only thing
// that makes the child test run.
constexpr const char* kServerFileVariable = "TESSEL_TEST_SERVER_FILE";

// The other process of TwoProcessesSyncThroughOneFile; skipped when run on its own.
TEST_F(SimulatedCloud, ServerFileChildSendsARecord) {
    const char* path = std::getenv(kServerFileVariable);
    if (path == nullptr) GTEST_SKIP() << "started by TwoProcessesSyncThroughOneFile";
    control::useServerFile(std::string(path));
    auto delegate = std::make_shared<Recorder>();
    auto e = engine(delegate);
    e->fetchChanges();
    // The parent saved "fromParent" into the shared file, so the child's first fetch sees exactly
    // that one page.
    ASSERT_EQ(delegate->all<events::FetchedRecordZoneChanges>().size(), 1u);
    EXPECT_EQ(
        delegate->all<events::FetchedRecordZoneChanges>()[0].modifications[0].recordID().recordName,
        "fromParent");
    save(delegate, *e, {note("fromChild", 6)});
    EXPECT_EQ(delegate->all<events::SentRecordZoneChanges>()[0].savedRecords.size(), 1u);
}

TEST_F(SimulatedCloud, TwoProcessesSyncThroughOneServerFile) {
    // The process ID in the file name keeps concurrent runs apart. The remove step drops any file
    // left from an earlier run with the same ID.
    const auto path = std::filesystem::temp_directory_path() /
                      ("tessel-cloud-" + std::to_string(::getpid()) + ".sqlite");
    std::filesystem::remove(path);
    control::useServerFile(path.string());
    auto delegate = std::make_shared<Recorder>();
    auto e = engine(delegate);
    e->state().addPendingDatabaseChanges(
        {{CKSyncEnginePendingDatabaseChange::Kind::saveZone, kZone}});
    save(delegate, *e, {note("fromParent")});
    e->fetchChanges();  // its own record: fetched once, never again

    const std::string variable = std::string(kServerFileVariable) + "=" + path.string();
    std::string filter = "--gtest_filter=SimulatedCloud.ServerFileChildSendsARecord";
    // Reading /proc/self/exe gives the path of the running binary, so the child runs this very
    // test binary, limited by the filter to the child test.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<char*> env;
    // The child gets the parent's whole environment plus the server file variable, ended by the
    // null entry that posix_spawn requires.
    for (char** v = environ; *v != nullptr; ++v) env.push_back(*v);
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // gtest exits non-zero when a test fails, so exit status 0 means the child's expectations
    // held.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    e->fetchChanges();
    const auto pages = delegate->all<events::FetchedRecordZoneChanges>();
    // Page 1 was the parent's own record, fetched at the earlier call. Page 2 is the child's
    // record alone, with its 6-byte body and a change tag set by the server.
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[1].modifications.size(), 1u);
    const auto& record = pages[1].modifications[0];
    EXPECT_EQ(record.recordID().recordName, "fromChild");
    EXPECT_EQ(std::get<Bytes>(*record.encryptedValues().objectForKey("body")), Bytes(6, 1));
    EXPECT_TRUE(record.systemFields().recordChangeTag.has_value());
    // Dropping the server file returns the cloud to memory, where the zone saved to the file is no
    // longer present.
    control::useServerFile(std::nullopt);
    EXPECT_FALSE(control::serverHasZone(kZone));  // back to an empty server in memory
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace cloudkit
