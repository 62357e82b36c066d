#include "platform/cloudkit/cloudkit.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/cloudkit/control.h"
#include "platform/cloudkit/simulated_cloud.h"

namespace cloudkit {
namespace {

TEST(CKRecordValues, KeepKeysInFirstSetOrderAndReplaceInPlace) {
    CKRecordValues values;
    values.setObject("b", Bytes{1});
    values.setObject("a", std::string("text"));
    values.setObject("b", std::int64_t{7});
    EXPECT_EQ(values.allKeys(), (std::vector<std::string>{"b", "a"}));
    ASSERT_NE(values.objectForKey("b"), nullptr);
    EXPECT_EQ(*values.objectForKey("b"), CKRecordValue(std::int64_t{7}));
    EXPECT_EQ(values.objectForKey("c"), nullptr);
}

TEST(CKRecord, PlainAndEncryptedValuesAreSeparate) {
    CKRecord record("Note", {"n1", {"Zone"}});
    record.values().setObject("k", Bytes{1});
    EXPECT_EQ(record.encryptedValues().objectForKey("k"), nullptr);
    EXPECT_EQ(record.recordID().zoneID.ownerName, CKCurrentUserDefaultName);
    EXPECT_EQ(record.systemFields(), CKSystemFields{});
}

TEST(Error, TellsCloudKitErrorsAndFindsItemErrors) {
    EXPECT_STREQ(CKErrorDomain, "CKErrorDomain");
    Error partial(CKErrorPartialFailure);
    EXPECT_TRUE(partial.isCloudKitError());
    EXPECT_STREQ(partial.what(), "CKErrorDomain error 2");
    EXPECT_FALSE(Error("NSCocoaErrorDomain", 2).isCloudKitError());

    const CKRecordZoneID zone{"Tessel"};
    const CKRecordID record{"Tessel", zone};  // same name, but a record, not the zone
    partial.partialErrorsByItemID.push_back({record, std::make_shared<Error>(CKErrorUnknownItem)});
    EXPECT_EQ(partial.partialError(zone), nullptr);
    partial.partialErrorsByItemID.push_back({zone, std::make_shared<Error>(CKErrorZoneNotFound)});
    ASSERT_NE(partial.partialError(zone), nullptr);
    EXPECT_EQ(partial.partialError(zone)->code(), CKErrorZoneNotFound);
    EXPECT_EQ(partial.partialError(record)->code(), CKErrorUnknownItem);
}

}  // namespace
}  // namespace cloudkit

namespace cloudkit::sim {
namespace {

// A server file this stand-in never wrote: deeply nested arrays are refused before the CBOR
// reader's recursion goes that deep, at every depth.
TEST(ServerFile, DeeplyNestedBytesAreRefused) {
    for (const std::size_t depth : {33u, 50'000u, 100'000u}) {
        SCOPED_TRACE(depth);
        Bytes nested(depth, std::uint8_t(0x81));  // an array of one element, again and again
        nested.push_back(0x00);
        EXPECT_FALSE(Server::fromBytes(nested).has_value());
    }
    // What the stand-in writes reads back.
    EXPECT_TRUE(Server::fromBytes(Server().toBytes()).has_value());
}

}  // namespace
}  // namespace cloudkit::sim
