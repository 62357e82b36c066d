#include "platform/cloudkit/cloudkit.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/cloudkit/control.h"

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
