/*
 * Tests for SyncSession, run against the platform's scriptable cloud and signature controls. The
 * fixture resets both controls around every test. Teardown closes each session the test made and
 * waits for detached tasks, so no command outlives its test. The helpers start one command, then
 * read the session's queue, parsing each event as JSON, until that command's "done" event. The
 * tests then compare the event kinds ("t") and their fields. A session takes one command at a
 * time, so every test runs its commands in sequence and drains each before starting the next.
 */
#include "audio/sync/sync_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "audio/sync/base64.h"
#include "audio/sync/record_rules.h"
#include "audio/sync/user_hash.h"
#include "audio/sync/wire_json.h"
#include "platform/cloudkit/control.h"
#include "platform/foundation/tasks.h"
#include "platform/security/control.h"

namespace tessel::sync {
namespace {

namespace ck = cloudkit;
namespace control = cloudkit::control;
using nlohmann::json;

// A local record whose single "body" field holds `bytes` copies of the byte 7, with no system
// data. Tests vary the size to cross the send and fetch weight limits.
WireRecord record(const std::string& name, std::size_t bytes = 3, std::string type = "Note") {
    return {name, std::move(type), {{"body", Bytes(bytes, 7)}}, std::nullopt};
}

// A record placed straight on the server. Its body bytes are 5, not 7, and its body is stored
// among the encrypted values.
ck::CKRecord serverNote(const std::string& name, std::size_t bytes = 3) {
    ck::CKRecord r("Note", {name, syncZone()});
    r.encryptedValues().setObject("body", Bytes(bytes, 5));
    return r;
}

// The "t" of each event, in order; at() throws on an event without one.
std::vector<std::string> kinds(const std::vector<json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.at("t").get<std::string>());
    return out;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        control::resetCloud();
        security::control::resetSignature();
    }
    // Closing comes before the wait so that running commands stop and can end. The reset comes
    // after the wait, so no detached task touches a reset cloud.
    void TearDown() override {
        for (auto& s : sessions) s->close();
        foundation::waitForDetached();
        control::resetCloud();
        security::control::resetSignature();
    }

    // Each session is kept so teardown can close it.
    std::shared_ptr<SyncSession> session(std::optional<std::string_view> state = {}) {
        sessions.push_back(SyncSession::create(state));
        return sessions.back();
    }

    // The events of one command, up to and including its "done".
    static std::vector<json> run(SyncSession& s, SyncSession::Command command) {
        // EXPECT rather than ASSERT, as this helper returns a value. If the start is refused,
        // untilDone still polls and then reports that no "done" event came.
        EXPECT_EQ(s.start(std::move(command)), 0);
        return untilDone(s);
    }
    static std::vector<json> untilDone(SyncSession& s) {
        std::vector<json> seen;
        for (;;) {
            // An empty pop ends the read with a failure instead of waiting forever.
            auto popped = s.events().pop(20);
            if (!popped.event) {
                ADD_FAILURE() << "no \"done\" event";
                return seen;
            }
            seen.push_back(json::parse(*popped.event));
            if (seen.back().at("t") == "done") return seen;
        }
    }
    // value() yields "" when "account" is absent, so a missing word fails the comparison instead
    // of throwing.
    static std::shared_ptr<SyncSession> opened(std::shared_ptr<SyncSession> s) {
        const auto events = run(*s, [](SyncSession& x) { return x.open(); });
        EXPECT_EQ(events.front().value("account", ""), "AVAILABLE");
        return s;
    }
    // The request is moved into the lambda and is copied along with it wherever the Command is
    // copied.
    static SyncSession::Command sending(SendRequest request) {
        return [request = std::move(request)](SyncSession& s) { return s.send(request); };
    }
    static std::vector<json> fetch(SyncSession& s) {
        return run(s, [](SyncSession& x) { return x.fetch(); });
    }

    std::vector<std::shared_ptr<SyncSession>> sessions;
};

TEST_F(SessionTest, OpenAnswersEveryAccountWord) {
    struct Case {
        const char* what;
        std::function<void()> script;
        std::string word;
    };
    // Every account status other than available, noAccount and restricted reads as UNAVAILABLE,
    // and so does any account-status error other than a network failure. On the identity call, a
    // missing record name means NO_ACCOUNT and a service-unavailable error means OFFLINE.
    const std::vector<Case> cases = {
        {"available", [] {}, "AVAILABLE"},
        {"not entitled",
         [] {
             security::control::setEntitlement("com.apple.developer.icloud-services", std::nullopt);
         },
         "NOT_ENTITLED"},
        {"no account", [] { control::setAccountStatus(ck::CKAccountStatus::noAccount); },
         "NO_ACCOUNT"},
        {"restricted", [] { control::setAccountStatus(ck::CKAccountStatus::restricted); },
         "RESTRICTED"},
        {"temporarily unavailable",
         [] { control::setAccountStatus(ck::CKAccountStatus::temporarilyUnavailable); },
         "UNAVAILABLE"},
        {"undetermined", [] { control::setAccountStatus(ck::CKAccountStatus::couldNotDetermine); },
         "UNAVAILABLE"},
        {"network down", [] { control::setNetworkDown(ck::CKErrorNetworkFailure); }, "OFFLINE"},
        {"status fails otherwise",
         [] {
             control::failNext(control::Operation::accountStatus, ck::Error(ck::CKErrorZoneBusy));
         },
         "UNAVAILABLE"},
        {"nobody signed in", [] { control::setUserRecordName(std::nullopt); }, "NO_ACCOUNT"},
        {"identity offline",
         [] {
             control::failNext(control::Operation::fetchUserRecordID,
                               ck::Error(ck::CKErrorServiceUnavailable));
         },
         "OFFLINE"},
        {"identity fails otherwise",
         [] { control::failNext(control::Operation::fetchUserRecordID, ck::Error("Other", 9)); },
         "UNAVAILABLE"},
    };
    // The hash the tests expect for the control's default user, built with an empty second part.
    const auto user = userHash({std::string(control::kDefaultUser), {}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset per case, since every case shares one fixture.
        control::resetCloud();
        security::control::resetSignature();
        c.script();
        std::string probe = cloudUser();
        c.script();  // scripted errors are used once
        auto s = session();
        const auto events = run(*s, [](SyncSession& x) { return x.open(); });
        // Open ends OK with exactly two events whatever the account says; the "account" word
        // carries the result.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].at("account"), c.word);
        EXPECT_EQ(events[1], (json{{"t", "done"}, {"outcome", "OK"}}));
        if (c.word == "AVAILABLE") {
            EXPECT_EQ(events[0].at("user"), user);
            EXPECT_EQ(probe, "AVAILABLE " + user);
            EXPECT_TRUE(s->hasEngine());
            continue;
        }
        // An unusable account gives the probe the bare word, with no user, and no engine is built.
        EXPECT_EQ(probe, c.word);
        EXPECT_FALSE(events[0].contains("user"));
        EXPECT_FALSE(s->hasEngine());
        // An unusable session answers every later command with ACCOUNT.
        EXPECT_EQ(fetch(*s).back().at("outcome"), "ACCOUNT");
        EXPECT_EQ(run(*s, sending({})).back().at("outcome"), "ACCOUNT");
        EXPECT_EQ(run(*s, [](SyncSession& x) { return x.deleteZone(); }).back().at("outcome"),
                  "ACCOUNT");
    }
}

TEST_F(SessionTest, OneCommandAtATimeAndNoneAfterClose) {
    auto s = session();
    {
        // The gate holds the account-status call, so the open command is still running when the
        // second start is tried.
        control::Gate gate(control::Operation::accountStatus);
        ASSERT_EQ(s->start([](SyncSession& x) { return x.open(); }), 0);
        gate.waitUntilHeld();
        EXPECT_EQ(s->start([](SyncSession& x) { return x.fetch(); }), -2);
    }
    // Once the block ends, the gate no longer holds the call and the pending open finishes
    // normally.
    EXPECT_EQ(untilDone(*s).back().at("outcome"), "OK");
    EXPECT_EQ(fetch(*s).back().at("outcome"), "OK");

    // Closed while the open command waits for the account: the poll learns at once, the
    // command ends later, builds nothing that lives on and queues nothing.
    auto other = session();
    control::Gate gate(control::Operation::accountStatus);
    ASSERT_EQ(other->start([](SyncSession& x) { return x.open(); }), 0);
    gate.waitUntilHeld();
    other->close();
    // pop(0) reports the close at once, without the held command having ended.
    EXPECT_TRUE(other->events().pop(0).closed);
    EXPECT_EQ(other->start([](SyncSession& x) { return x.fetch(); }), -1);
    // Only now does the held open command go on; it must notice the close and build nothing.
    gate.open();
    s->close();
    // Waiting for detached tasks ensures the released command has finished before the checks that
    // no engine survived.
    foundation::waitForDetached();
    EXPECT_FALSE(other->hasEngine());
    EXPECT_EQ(control::liveEngines(), 0);
}

TEST_F(SessionTest, SavedStateDecidesTheZoneAndTheEngineState) {
    // Only a document with "zone": true marks the zone as known. An engine state alone, invalid
    // JSON and no state at all leave it unknown.
    EXPECT_TRUE(session(R"({"zone":true})")->zoneKnown());
    EXPECT_FALSE(session(R"({"engine":{}})")->zoneKnown());
    EXPECT_FALSE(session("not json")->zoneKnown());
    EXPECT_FALSE(session()->zoneKnown());
}

TEST_F(SessionTest, SendValidatesUnderTheLockAndReportsInOrder) {
    auto s = opened(session());
    // One body field plus 64 more: 65 fields, which the send refuses.
    WireRecord many = record("many");
    for (int i = 0; i < 64; ++i) many.fields["f" + std::to_string(i)] = Bytes{1};
    // A field named "recordID" is refused.
    WireRecord reserved = record("reserved");
    reserved.fields["recordID"] = Bytes{1};
    SendRequest request;
    // Of these eight, five draw "failed" events. The server keeps the first "a" with its 3-byte
    // body, so the second "a" is the one refused. "big" is one byte over 2'097'152 and refused,
    // while "c" is exactly 2'097'152 and is not. "has space" draws no failed event.
    request.records = {record("a"),
                       record("a", 9),
                       many,
                       reserved,
                       record("big", 2'097'153),
                       record("has space"),
                       record("b", 3, "bad_type"),
                       record("c", 2'097'152)};
    // Duplicate deletions collapse into one reported deletion. "a/b" draws neither a failure nor a
    // deletion.
    request.deletes = {"gone", "gone", "gone", "a/b"};
    const auto events = run(*s, sending(request));
    EXPECT_EQ(kinds(events), (std::vector<std::string>{"failed", "failed", "failed", "failed",
                                                       "failed", "saved", "state", "done"}));
    std::vector<std::string> refused;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].at("failure"), "OTHER");
        refused.push_back(events[i].at("name"));
    }
    EXPECT_EQ(refused, (std::vector<std::string>{"a", "many", "reserved", "big", "b"}));
    const auto& saved = events[5];
    ASSERT_EQ(saved.at("records").size(), 2u);
    // A saved record comes back with its system data only, not its fields.
    for (const auto& r : saved.at("records")) {
        EXPECT_EQ(r.at("fields"), json::object());
        EXPECT_TRUE(r.contains("system"));
    }
    // "gone" never existed: its deletion counts as done, once.
    EXPECT_EQ(saved.at("deleted"), json::array({"gone"}));
    EXPECT_EQ(events.back().at("outcome"), "OK");
    EXPECT_TRUE(s->zoneKnown());
    // The server copy of "a" has the 3-byte body of the first record, not the 9-byte one.
    const auto first = control::serverRecord({"a", syncZone()});
    ASSERT_TRUE(first);
    EXPECT_EQ(std::get<Bytes>(*first->encryptedValues().objectForKey("body")).size(), 3u);
    EXPECT_EQ(control::serverRecordIDs(syncZone()).size(), 2u);

    // An empty request still sends the zone of a session that does not know it.
    control::serverDeleteZone(syncZone(), ck::CKDatabaseDeletionReason::deleted);
    auto fresh = opened(session());
    // The empty send still ends OK, and the server has the zone again.
    EXPECT_EQ(run(*fresh, sending({})).back().at("outcome"), "OK");
    EXPECT_TRUE(control::serverHasZone(syncZone()));
}

TEST_F(SessionTest, TooLargeBatchesAreRetriedOneRecordAtATime) {
    // With a request limit of 1000, r1 and r2 together weigh 1200 and fail as one batch. Alone,
    // each 600 fits, while "huge" at 1500 never fits and ends as TOO_LARGE.
    control::setRequestLimit(1000);
    auto s = opened(session());
    SendRequest request;
    request.records = {record("r1", 600), record("r2", 600), record("huge", 1500)};
    const auto events = run(*s, sending(request));
    // The first push brings no saved record, only the engine's state; the retry saves the
    // two that fit alone, one per batch.
    EXPECT_EQ(kinds(events),
              (std::vector<std::string>{"state", "saved", "saved", "state", "failed", "done"}));
    EXPECT_EQ(events[1].at("records")[0].at("name"), "r1");
    EXPECT_EQ(events[2].at("records")[0].at("name"), "r2");
    EXPECT_EQ(events[4], (json{{"t", "failed"}, {"name", "huge"}, {"failure", "TOO_LARGE"}}));
    EXPECT_EQ(events[5].at("outcome"), "OK");

    // A send that fails as a whole forgets its too-large names.
    control::setNetworkDown(ck::CKErrorNetworkUnavailable);
    // With the network down, only "done" arrives: no "failed" event is left over for "huge".
    EXPECT_EQ(kinds(run(*s, sending(request))), (std::vector<std::string>{"done"}));
}

TEST_F(SessionTest, OutcomesOfFailuresAndPerRecordFailures) {
    auto s = opened(session());
    control::setNetworkDown(ck::CKErrorNetworkFailure);
    EXPECT_EQ(fetch(*s).back().at("outcome"), "NETWORK");
    control::setNetworkDown(std::nullopt);
    // Not-authenticated on the send maps to ACCOUNT. A partial failure that lists no record errors
    // maps to OK.
    control::failNext(control::Operation::sendChanges, ck::Error(ck::CKErrorNotAuthenticated));
    EXPECT_EQ(run(*s, sending({{record("a")}, {}})).back().at("outcome"), "ACCOUNT");
    control::failNext(control::Operation::sendChanges, ck::Error(ck::CKErrorPartialFailure));
    EXPECT_EQ(run(*s, sending({{record("a")}, {}})).back().at("outcome"), "OK");

    // A quota of 10 against the 20-byte "full" gives QUOTA. An unknown-item error maps to MISSING,
    // and an internal error to OTHER.
    control::setQuota(10);
    control::failRecord("lost", ck::CKErrorUnknownItem);
    control::failRecord("odd", ck::CKErrorInternalError);
    // A changed server copy that the error does not carry cannot be a conflict.
    control::failRecord("stale", ck::CKErrorServerRecordChanged);
    const auto events = run(
        *s, sending({{record("full", 20), record("lost"), record("odd"), record("stale")}, {}}));
    std::map<std::string, std::string> failures;
    for (const auto& e : events) {
        EXPECT_NE(e.at("t"), "conflict");
        if (e.at("t") == "failed") failures[e.at("name")] = e.at("failure");
    }
    // "stale" reads as OTHER, not as a conflict.
    EXPECT_EQ(failures,
              (std::map<std::string, std::string>{
                  {"full", "QUOTA"}, {"lost", "MISSING"}, {"odd", "OTHER"}, {"stale", "OTHER"}}));
    EXPECT_EQ(events.back().at("outcome"), "OK");
}

TEST_F(SessionTest, TwoSessionsEditingOneRecordConflict) {
    auto a = opened(session());
    auto b = opened(session());
    auto sent = run(*a, sending({{record("shared", 3)}, {}}));
    // Both sessions see the same system data for the record after a's save.
    const auto systemA = sent[0].at("records")[0].at("system").get<std::string>();

    auto fetched = fetch(*b);
    ASSERT_EQ(fetched[0].at("t"), "fetched");
    const auto systemB = fetched[0].at("records")[0].at("system").get<std::string>();
    EXPECT_EQ(systemA, systemB);

    WireRecord edit = record("shared", 5);
    edit.system = *decodeBase64(systemA);
    // a sends with the system data it got back, so its edit is accepted.
    EXPECT_EQ(run(*a, sending({{edit}, {}}))[0].at("t"), "saved");
    WireRecord stale = record("shared", 8);
    stale.system = *decodeBase64(systemB);
    // b still holds the older system data, so its send conflicts with a's edit.
    const auto events = run(*b, sending({{stale}, {}}));
    ASSERT_EQ(events[0].at("t"), "conflict");
    ASSERT_EQ(events[0].at("records").size(), 1u);
    const auto server = events[0].at("records")[0];
    // The conflict event carries the server copy: a's 5-byte body of 7s and newer system data than
    // b's. The command still ends OK.
    EXPECT_EQ(server.at("fields").at("body"), encodeBase64(Bytes(5, 7)));
    EXPECT_NE(server.at("system"), systemB);
    EXPECT_EQ(events.back().at("outcome"), "OK");
}

TEST_F(SessionTest, LargeFetchesComeInBatchesWithTheDeletionsLast) {
    control::serverSave(serverNote("gone"));
    control::serverSave(ck::CKRecord("Note", {"bad name", syncZone()}));
    // A record saved and deleted under an invalid name shows up in no event.
    control::serverDelete({"bad name", syncZone()});  // an invalid name: not reported
    for (auto name : {"r1", "r2", "r3"}) control::serverSave(serverNote(name, 2'097'152));
    control::serverDelete({"gone", syncZone()});
    // A record in another zone is never reported.
    ck::CKRecord foreign("Note", {"x", {"Elsewhere"}});
    control::serverSave(foreign);
    control::serverSave(serverNote("light", 1));
    // A record of an invalid type is not reported either: the fetch yields only r1, r2, r3 and
    // "light".
    control::serverSave(ck::CKRecord("Bad_Type", {"worse", syncZone()}));

    auto s = opened(session());
    const auto events = fetch(*s);
    std::vector<json> fetched;
    for (const auto& e : events) {
        if (e.at("t") == "fetched") fetched.push_back(e);
    }
    // Weight decides, not count: r1, r2, then r3 with the light record and the deletion.
    ASSERT_EQ(fetched.size(), 3u);
    EXPECT_EQ(fetched[0].at("records").size(), 1u);
    EXPECT_EQ(fetched[1].at("records").size(), 1u);
    EXPECT_EQ(fetched[0].at("deleted"), json::array());
    EXPECT_EQ(fetched[1].at("deleted"), json::array());
    // Each 2 MiB record fills a batch of its own until the last. There, r3 shares with the 1-byte
    // record, and the deletion of "gone" rides in the final batch.
    ASSERT_EQ(fetched[2].at("records").size(), 2u);
    EXPECT_EQ(fetched[2].at("records")[0].at("name"), "r3");
    EXPECT_EQ(fetched[2].at("records")[1].at("name"), "light");
    EXPECT_EQ(fetched[2].at("deleted"), json::array({"gone"}));
    EXPECT_EQ(events.back().at("outcome"), "OK");
    EXPECT_TRUE(s->zoneKnown());

    // Only deletions: one event with no records.
    control::serverDelete({"r1", syncZone()});
    const auto later = fetch(*s);
    ASSERT_EQ(later[0].at("t"), "fetched");
    // A fetch that finds only deletions still sends one "fetched" event, with an empty record
    // list.
    EXPECT_EQ(later[0].at("records"), json::array());
    EXPECT_EQ(later[0].at("deleted"), json::array({"r1"}));
}

TEST_F(SessionTest, StateSavedAndReopenedFetchesNothingTwice) {
    auto s = opened(session());
    run(*s, sending({{record("a"), record("b")}, {}}));
    auto events = fetch(*s);
    ASSERT_EQ(events.front().at("t"), "fetched");
    std::string state;
    // The last "state" event wins. Its data is base64 of a saved-state document.
    for (const auto& e : events) {
        if (e.at("t") == "state") state = e.at("data");
    }
    ASSERT_FALSE(state.empty());
    const auto bytes = *decodeBase64(state);
    const std::string document(bytes.begin(), bytes.end());
    // The saved document records both the known zone and the engine's state.
    const auto saved = decodeSavedState(document);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->zone);
    ASSERT_TRUE(saved->engine);

    s->close();
    control::serverSave(serverNote("c"));
    // Reopened from that document, the session fetches only "c", the record added after the save.
    // A second fetch brings nothing but "done".
    auto again = opened(session(document));
    EXPECT_TRUE(again->zoneKnown());
    events = fetch(*again);
    ASSERT_EQ(events.front().at("t"), "fetched");
    ASSERT_EQ(events.front().at("records").size(), 1u);
    EXPECT_EQ(events.front().at("records")[0].at("name"), "c");
    EXPECT_EQ(kinds(fetch(*again)), (std::vector<std::string>{"done"}));
}

TEST_F(SessionTest, ZoneLossAccountChangesAndZoneSaves) {
    auto s = opened(session(R"({"zone":false,"engine":{"version":1}})"));
    // The restored engine state lets the zone save report a state with "zone": true.
    run(*s, sending({{record("a")}, {}}));  // saves the zone: a state with "zone": true
    control::serverDeleteZone(syncZone(), ck::CKDatabaseDeletionReason::purged);
    auto events = fetch(*s);
    // A purged zone is reported first, as loss PURGED, and the session forgets the zone.
    EXPECT_EQ(events.front(), (json{{"t", "zone"}, {"loss", "PURGED"}}));
    EXPECT_FALSE(s->zoneKnown());

    // Account changes arrive without any command running, so the queue is polled directly until
    // three events are read.
    control::signOut();
    control::signIn("newcomer");
    control::switchAccount("someone");
    std::vector<json> changes;
    while (changes.size() < 3) {
        auto popped = s->events().pop(20);
        ASSERT_TRUE(popped.event);
        changes.push_back(json::parse(*popped.event));
    }
    // Signing out gives a "user" event with no user, and each sign-in or switch gives the new
    // user's hash.
    EXPECT_EQ(changes[0], (json{{"t", "user"}}));
    EXPECT_EQ(changes[1], (json{{"t", "user"}, {"user", userHash({"newcomer", {}})}}));
    EXPECT_EQ(changes[2], (json{{"t", "user"}, {"user", userHash({"someone", {}})}}));
}

// Two machines on one server file: the first deletes the zone and, with its next send, makes it
// again before the second fetches. The second hears of the deletion, so it drops what it held,
// then reads the new zone's records only.
TEST_F(SessionTest, AZoneDeletedAndMadeAgainIsReportedAsLostBeforeItsRecords) {
    // The process id keeps parallel runs from sharing one server file. The file is removed before
    // use and again at the end.
    const auto path = std::filesystem::temp_directory_path() /
                      ("tessel-zone-" + std::to_string(::getpid()) + ".sqlite");
    std::filesystem::remove(path);
    control::useServerFile(path.string());
    auto a = opened(session());
    auto b = opened(session());
    // After a's send, b's first fetch sees both old records.
    run(*a, sending({{record("old1"), record("old2")}, {}}));
    auto first = fetch(*b);
    ASSERT_EQ(first[0].at("t"), "fetched");
    EXPECT_EQ(first[0].at("records").size(), 2u);

    EXPECT_EQ(run(*a, [](SyncSession& x) { return x.deleteZone(); }).back().at("outcome"), "OK");
    // The send after the deletion saves "new", which requires the zone to exist again.
    const auto remade = kinds(run(*a, sending({{record("new")}, {}})));
    EXPECT_NE(std::find(remade.begin(), remade.end(), "saved"), remade.end());

    const auto events = fetch(*b);
    std::vector<json> told;
    for (const auto& e : events) {
        if (e.at("t") == "zone" || e.at("t") == "fetched") told.push_back(e);
    }
    ASSERT_EQ(told.size(), 2u) << json(events).dump();
    // The loss comes before the records, and the old records are not reported as deleted. b learns
    // only of "new".
    EXPECT_EQ(told[0], (json{{"t", "zone"}, {"loss", "DELETED"}}));
    ASSERT_EQ(told[1].at("records").size(), 1u);
    EXPECT_EQ(told[1].at("records")[0].at("name"), "new");
    EXPECT_EQ(told[1].at("deleted"), json::array());
    EXPECT_EQ(events.back().at("outcome"), "OK");
    // Nothing is told twice.
    EXPECT_EQ(kinds(fetch(*b)), (std::vector<std::string>{"done"}));

    control::useServerFile(std::nullopt);
    std::filesystem::remove(path);
}

TEST_F(SessionTest, ZoneSaveReportsStateOnlyOnceAStateIsKnown) {
    // A restored engine state means the zone save can report a state at once, and that state has
    // "zone": true.
    auto s = opened(session(R"({"zone":false,"engine":{"version":1}})"));
    const auto events = run(*s, sending({}));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].at("t"), "state");
    const auto bytes = *decodeBase64(events[0].at("data").get<std::string>());
    EXPECT_EQ(json::parse(bytes.begin(), bytes.end()).at("zone"), true);

    auto fresh = opened(session());
    // With the zone gone from the server and no serialization yet, the send reports exactly one
    // state, then "done".
    control::serverDeleteZone(syncZone(), ck::CKDatabaseDeletionReason::deleted);
    const auto none = run(*fresh, sending({}));
    // No serialization yet when the zone is saved; the engine's own update follows.
    EXPECT_EQ(kinds(none), (std::vector<std::string>{"state", "done"}));
}

// Work is only ever queued in the engine by a send, and taken out again whatever its outcome:
// neither a restored state's pending changes nor those of a failed send are sent later.
TEST_F(SessionTest, PendingWorkNeverOutlivesItsCommand) {
    control::serverSave(serverNote("kept"));
    control::serverSave(serverNote("other"));
    // The owner is the platform's default current-user name, stored as a JSON string.
    const json owner = std::string(ck::CKCurrentUserDefaultName);
    // A restored engine state that still lists a deletion of "kept" and a deletion of the zone.
    const json engine = {
        {"version", 1},
        {"database", 0},
        {"zones", json::array()},
        {"pendingRecords",
         {{{"save", false}, {"name", "kept"}, {"zone", "Tessel"}, {"owner", owner}}}},
        {"pendingZones", {{{"save", false}, {"zone", "Tessel"}, {"owner", owner}}}}};
    auto s = opened(session(json{{"zone", true}, {"engine", engine}}.dump()));
    // The empty send succeeds, yet the zone and "kept" survive: the restored pending deletions are
    // not carried out.
    EXPECT_EQ(run(*s, sending({})).back().at("outcome"), "OK");
    EXPECT_TRUE(control::serverHasZone(syncZone()));
    EXPECT_TRUE(control::serverRecord({"kept", syncZone()}));

    control::setNetworkDown(ck::CKErrorNetworkFailure);
    // This deletion of "other" fails with the network down. The next empty send must not carry it
    // out, so "other" stays on the server.
    EXPECT_EQ(run(*s, sending({{}, {"other"}})).back().at("outcome"), "NETWORK");
    control::setNetworkDown(std::nullopt);
    EXPECT_EQ(run(*s, sending({})).back().at("outcome"), "OK");
    EXPECT_TRUE(control::serverRecord({"other", syncZone()}));
}

TEST_F(SessionTest, DeleteZoneMapsEveryAnswer) {
    // The restored state says the zone is known, but the fresh cloud has no zone. The deletion
    // still ends OK and the zone becomes unknown.
    auto s = opened(session(R"({"zone":true})"));
    auto deleteZone = [](SyncSession& x) { return x.deleteZone(); };
    // No zone at all still counts as deleted.
    EXPECT_EQ(run(*s, deleteZone).back().at("outcome"), "OK");
    EXPECT_FALSE(s->zoneKnown());

    // Wraps an item error for the sync zone in a partial failure; the item may be null.
    auto partial = [](std::shared_ptr<const ck::Error> item) {
        ck::Error error(ck::CKErrorPartialFailure);
        error.partialErrorsByItemID.push_back({ck::CKItemID{syncZone()}, std::move(item)});
        return error;
    };
    struct Case {
        ck::Error error;
        std::string outcome;
    };
    // A missing zone counts as deleted whether it comes alone or inside a partial failure. A
    // partial failure with a null item also ends OK.
    const std::vector<Case> cases = {
        {ck::Error(ck::CKErrorZoneNotFound), "OK"},
        {ck::Error(ck::CKErrorNetworkUnavailable), "NETWORK"},
        {partial(std::make_shared<ck::Error>(ck::CKErrorZoneNotFound)), "OK"},
        {partial(std::make_shared<ck::Error>(ck::CKErrorQuotaExceeded)), "QUOTA"},
        // An error of another domain fails the command as it would outside a partial failure.
        {partial(std::make_shared<ck::Error>("NSURLErrorDomain", 26)), "FAILED"},
        {partial(nullptr), "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.what());
        // Each scripted error is used once, by the deletion of this case.
        control::failNext(control::Operation::modifyRecordZones, c.error);
        EXPECT_EQ(run(*s, deleteZone).back().at("outcome"), c.outcome);
    }
}

// 40 MiB of records; the sanitizer builds, many times slower per byte, fetch 16 MiB of records
// (21 MiB of events), still well over the limit.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kBackPressureRecords = 16;
#else
constexpr int kBackPressureRecords = 40;
#endif

TEST_F(SessionTest, AFetchWithNoPollerHoldsAtMostTheLimitPlusOneEvent) {
    // At 1 MiB each, the records hold far more than the queue's unread limit, so the fetch must
    // block on a full queue.
    constexpr int kRecords = kBackPressureRecords;
    constexpr std::size_t kBytes = 1 << 20;
    for (int i = 0; i < kRecords; ++i)
        control::serverSave(serverNote("r" + std::to_string(i), kBytes));
    auto s = opened(session());
    // No poll runs here, so the fetch can only fill the queue and then wait.
    ASSERT_EQ(s->start([](SyncSession& x) { return x.fetch(); }), 0);
    while (s->events().waitingProducers() == 0) std::this_thread::yield();
    // The largest single event is bounded by kMaxFetchedWeight plus 1024, grown by 4/3 as base64
    // turns three bytes into four. The product comes before the division, so integer division
    // rounds only once.
    const auto base64Event = (kMaxFetchedWeight + 1024) * 4 / 3;
    // Once a producer waits, the unread bytes may exceed the limit by at most that one event.
    EXPECT_LE(s->events().unreadBytes(), kMaxUnreadBytes + base64Event);

    // Drained as raw text: parsing 50 MiB of JSON would only slow the sanitizer builds down.
    int records = 0;
    std::string last;
    for (;;) {
        // The wait is longer here, since each drained event carries megabytes.
        auto popped = s->events().pop(60);
        ASSERT_TRUE(popped.event) << "no \"done\" event";
        // Counts record names starting with "r" in the raw text. Every record here is named r0 to
        // r39, so each occurrence is one record.
        for (auto at = popped.event->find("\"name\":\"r"); at != std::string::npos;
             at = popped.event->find("\"name\":\"r", at + 1)) {
            ++records;
        }
        if (popped.event->find("\"t\":\"done\"") != std::string::npos) {
            last = *popped.event;
            break;
        }
    }
    // Each record arrives exactly once across all batches.
    EXPECT_EQ(records, kRecords);
    EXPECT_EQ(json::parse(last), (json{{"t", "done"}, {"outcome", "OK"}}));
}

TEST_F(SessionTest, CloseRacingAGatedSendStopsItAndTheEngine) {
    auto s = opened(session());
    // The gate holds the send call while the command is inside it.
    control::Gate gate(control::Operation::sendChanges);
    ASSERT_EQ(s->start(sending({{record("a")}, {}})), 0);
    gate.waitUntilHeld();
    s->close();
    foundation::waitForDetached();  // the engine's cancellation releases the held send
    // No engine remains, the record never reached the server, and the queue reports the close.
    EXPECT_EQ(control::liveEngines(), 0);
    EXPECT_FALSE(control::serverRecord({"a", syncZone()}));
    EXPECT_TRUE(s->events().pop(0).closed);
}

}  // namespace
}  // namespace tessel::sync
