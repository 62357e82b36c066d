/*
 * Exercises wire and toPlatformRecord through the CloudKit control hooks. serverRecord builds a
 * record in syncZone stamped with fixed system fields. The wire tests cover field copying,
 * rejection by zone, name and type, skipped keys and values, and both limits. The toPlatformRecord
 * test checks that the archive is reused only when it matches, and that only encrypted fields are
 * set.
 */
#include "audio/sync/platform_record.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/sync/record_rules.h"
#include "platform/cloudkit/control.h"
#include "platform/cloudkit/system_fields_archive.h"

namespace tessel::sync {
namespace {

using cloudkit::CKRecord;
using cloudkit::CKRecordID;

// Identifiers lie in syncZone() unless a test spells out another zone.
CKRecordID idOf(std::string name) {
    return {std::move(name), syncZone()};
}

// A record as the server sends it: stamped with system fields.
CKRecord serverRecord(std::string name = "note-1", std::string type = "Note") {
    CKRecord record(std::move(type), idOf(std::move(name)));
    // Fixed system fields let tests compare an archive's contents with the original record.
    cloudkit::control::setSystemFields(record, {"tag-3", 1000, 2000});
    return record;
}

TEST(Wire, ConvertsAServerRecordWithItsSystemFields) {
    auto record = serverRecord();
    record.encryptedValues().setObject("body", Bytes{1, 2});
    // An empty byte value still counts as a field and is kept.
    record.encryptedValues().setObject("empty", Bytes{});
    const auto out = wire(record);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->name, "note-1");
    EXPECT_EQ(out->type, "Note");
    EXPECT_EQ(out->fields, (Fields{{"body", {1, 2}}, {"empty", {}}}));
    ASSERT_TRUE(out->system);
    // The archive unarchives back to the same identifier and system fields.
    const auto restored = cloudkit::unarchiveSystemFields(out->system->data(), out->system->size());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->recordID(), record.recordID());
    EXPECT_EQ(restored->systemFields(), record.systemFields());
}

TEST(Wire, DropsRecordsOutsideTheZoneOrWithBadNames) {
    // The first two records lie outside syncZone(); the rest have a name or type that the record
    // rules refuse.
    const CKRecord others[] = {
        CKRecord("Note", {"n", {"Other"}}),
        CKRecord("Note", {"n", {"Tessel", "_someoneElse"}}),
        serverRecord("-n"),
        serverRecord("n", "No_te"),
        serverRecord("n", ""),
    };
    for (const auto& record : others) {
        EXPECT_EQ(wire(record), std::nullopt) << record.recordID().recordName;
    }
}

TEST(Wire, SkipsBadKeysAndValuesButKeepsTheRecord) {
    auto record = serverRecord();
    auto& values = record.encryptedValues();
    // Only RecordID and ok survive here; reserved or malformed keys and non-byte values are
    // skipped without dropping the record.
    values.setObject("recordID", Bytes{1});      // reserved
    values.setObject("RecordID", Bytes{2});      // not reserved: case differs
    values.setObject("_hidden", Bytes{3});       // malformed
    values.setObject("count", std::int64_t{4});  // not bytes
    values.setObject("title", std::string("t"));
    values.setObject("ok", Bytes{5});
    // Plain values lie outside encryptedValues and so never reach the fields.
    record.values().setObject("plain", Bytes{6});  // never read
    const auto out = wire(record);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->fields, (Fields{{"RecordID", {2}}, {"ok", {5}}}));
}

TEST(Wire, CountsEveryEncryptedKeyAgainstTheFieldLimit) {
    auto atLimit = serverRecord();
    // Keys starting with "_" are invalid but still count, so 61 of them plus a, b and c make
    // exactly 64 keys.
    for (int i = 0; i < 61; ++i) {
        atLimit.encryptedValues().setObject("_" + std::to_string(i), Bytes{1});
    }
    for (const char* key : {"a", "b", "c"}) atLimit.encryptedValues().setObject(key, Bytes{1});
    const auto kept = wire(atLimit);  // 64 keys, of which 3 are valid
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->fields.size(), 3u);

    auto over = atLimit;
    // A 65th key, though invalid, passes the limit and drops the whole record.
    over.encryptedValues().setObject("_64", Bytes{1});  // 65 keys, still 3 valid
    EXPECT_EQ(wire(over), std::nullopt);
}

TEST(Wire, DropsTheRecordWhenItsValuesExceedTheByteLimit) {
    auto record = serverRecord();
    record.encryptedValues().setObject("a", Bytes(1'048'576));
    // Two values of 1,048,576 bytes sum exactly to the 2,097,152-byte limit and pass.
    record.encryptedValues().setObject("b", Bytes(1'048'576));
    record.encryptedValues().setObject("c", std::string(10, 'x'));  // not bytes: not counted
    ASSERT_TRUE(wire(record));
    // One more byte puts the sum one over the limit.
    record.encryptedValues().setObject("d", Bytes(1));
    EXPECT_EQ(wire(record), std::nullopt);
}

TEST(ToPlatformRecord, RestoresTheServerRecordOnlyWhenTheArchiveMatches) {
    const auto server = serverRecord("note-1", "Note");
    const auto archive = cloudkit::archiveSystemFields(server);
    const Fields fields{{"body", {7}}};
    const auto requested = idOf("note-1");

    // A matching archive restores the server's system fields under the requested identifier.
    const auto restored = toPlatformRecord({"note-1", "Note", fields, archive}, requested);
    EXPECT_EQ(restored.systemFields(), server.systemFields());
    EXPECT_EQ(restored.recordID(), requested);

    // Each fallback differs from the matching case in one way (no archive, unreadable bytes, or
    // another name, zone or type), so a new record is expected.
    struct Case {
        const char* what;
        WireRecord record;
        CKRecordID id;
    } fallbacks[] = {
        {"no system", {"note-1", "Note", fields, std::nullopt}, requested},
        {"not an archive", {"note-1", "Note", fields, Bytes{1, 2, 3}}, requested},
        {"another record", {"note-2", "Note", fields, archive}, idOf("note-2")},
        {"another zone", {"note-1", "Note", fields, archive}, {"note-1", {"Other"}}},
        {"another type", {"note-1", "Memo", fields, archive}, requested},
    };
    for (const auto& c : fallbacks) {
        const auto out = toPlatformRecord(c.record, c.id);
        // A new record has default system fields, the requested identifier and the wire record's
        // type.
        EXPECT_EQ(out.systemFields(), cloudkit::CKSystemFields{}) << c.what;
        EXPECT_EQ(out.recordID(), c.id) << c.what;
        EXPECT_EQ(out.recordType(), c.record.type) << c.what;
    }
    // Restored and new records alike carry only the encrypted body field and no plain values.
    for (const auto& out : {restored, toPlatformRecord(fallbacks[0].record, requested)}) {
        EXPECT_EQ(out.encryptedValues().allKeys(), std::vector<std::string>{"body"});
        EXPECT_EQ(*out.encryptedValues().objectForKey("body"), cloudkit::CKRecordValue(Bytes{7}));
        EXPECT_TRUE(out.values().allKeys().empty());
    }
}

}  // namespace
}  // namespace tessel::sync
