/*
 * Checks that an archive round-trips a record's identity and system fields without its values, and
 * that mutated, truncated or padded archives are all rejected.
 */
#include "platform/cloudkit/system_fields_archive.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cloudkit/control.h"

namespace cloudkit {
namespace {

CKRecord serverRecord() {
    CKRecord record("Note", {"note-1", {"Tessel"}});
    record.encryptedValues().setObject("body", Bytes{1, 2, 3});
    // The negative modification date checks that signed 64-bit values survive the round trip.
    control::setSystemFields(record, {"etag-9", 1700000000000, -5});
    return record;
}

std::optional<CKRecord> unarchive(const Bytes& bytes) {
    return unarchiveSystemFields(bytes.data(), bytes.size());
}

TEST(SystemFieldsArchive, KeepsIdentityAndSystemFieldsButNoValues) {
    const auto record = serverRecord();
    const auto archive = archiveSystemFields(record);
    ASSERT_EQ(std::string(archive.begin(), archive.begin() + 5), std::string("TCKS\x01"));
    const auto back = unarchive(archive);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->recordType(), "Note");
    EXPECT_EQ(back->recordID(), record.recordID());
    EXPECT_EQ(back->systemFields(), record.systemFields());
    EXPECT_TRUE(back->encryptedValues().allKeys().empty());
    EXPECT_EQ(archiveSystemFields(*back), archive);

    // A record with empty names and no system fields still round-trips, ending with three absent
    // optionals.
    const CKRecord fresh("T", {"", {"", ""}});  // never on the server: no system fields
    const auto freshBack = unarchive(archiveSystemFields(fresh));
    ASSERT_TRUE(freshBack);
    EXPECT_EQ(*freshBack, fresh);
}

TEST(SystemFieldsArchive, RejectsEverythingButAWellFormedArchive) {
    const auto good = archiveSystemFields(serverRecord());
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // Offset 5 is the type's length. Its 4 length bytes and the 4 bytes of "Note" put the first
    // byte of the name text at 5 + 8 + 4 = 17.
    const std::size_t typeLength = 5, nameText = 5 + (4 + 4) + 4;  // after "Note"
    // The flag follows the type (4+4), "note-1" (4+6), "Tessel" (4+6) and the owner text (4+16).
    const std::size_t changeTagFlag = 5 + (4 + 4) + (4 + 6) + (4 + 6) + (4 + 16);
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"another magic", with(0, 'X')},
        {"version 2", with(4, 2)},
        {"version 0", with(4, 0)},
        {"a length past the end", with(typeLength + 3, 0x7F)},
        {"a length one short", with(typeLength, 3)},
        {"a broken UTF-8 byte", with(nameText, 0xFF)},
        {"an overlong UTF-8 form",
         [&] {
             Bytes b = good;
             // C0 is not a valid lead byte, so these two bytes are refused even though they fit
             // the two-byte pattern.
             b[nameText] = 0xC0;  // "n" as C0 AE would be overlong: refused
             b[nameText + 1] = 0xAE;
             return b;
         }()},
        {"a presence byte of 2", with(changeTagFlag, 2)},
        {"one byte more",
         [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(unarchive(c.bytes), std::nullopt) << c.what;
    // Every strict prefix fails, starting with the empty one. Each cut ends inside a field or
    // before the last field, and a prefix never reaches the end of the archive.
    for (std::size_t n = 0; n < good.size(); ++n) {
        EXPECT_EQ(unarchiveSystemFields(good.data(), n), std::nullopt) << "cut to " << n;
    }
    EXPECT_EQ(unarchiveSystemFields(nullptr, 0), std::nullopt);
}

}  // namespace
}  // namespace cloudkit
