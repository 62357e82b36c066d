/*
 * Table tests of the naming rules at and just past each length limit, the field limits of
 * validFields, and the identity of the sync zone.
 */
#include "audio/sync/record_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tessel::sync {
namespace {

struct Case {
    std::string text;
    bool valid;
};

TEST(RecordRules, RecordNames) {
    const Case cases[] = {
        {"a", true},
        {"7", true},
        {"Note.2024_01-a", true},
        {"9-lives", true},
        {std::string(80, 'a'), true},
        {"", false},
        {"-a", false},
        {".a", false},
        {"_a", false},
        {"a b", false},
        {"a/b", false},
        {std::string(81, 'a'), false},
        {"\xC3\xA9", false},  // "é"
        {"caf\xC3\xA9", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(validName(c.text), c.valid) << '"' << c.text << '"';
}

TEST(RecordRules, RecordTypes) {
    const Case cases[] = {
        {"Note", true},       {"a1", true},   {std::string(32, 'T'), true},
        {"", false},          {"1a", false},  {"a_b", false},
        {"a-b", false},       {"a.b", false}, {std::string(33, 'T'), false},
        {"T\xC3\xA9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validType(c.text), c.valid) << '"' << c.text << '"';
}

TEST(RecordRules, FieldKeys) {
    const Case cases[] = {
        {"a", true},           {"a_1", true},    {std::string(64, 'k'), true},
        {"RecordType", true},  {"Share", true},  {"recordtype", true},
        {"", false},           {"_a", false},    {"1a", false},
        {"a-b", false},        {"a.b", false},   {std::string(65, 'k'), false},
        {"recordType", false}, {"share", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validFieldKey(c.text), c.valid) << '"' << c.text << '"';
    // Every reserved key is rejected, whatever the table lists, and there are exactly nine of
    // them.
    for (const auto& key : syncReservedKeys()) EXPECT_FALSE(validFieldKey(key)) << key;
    EXPECT_EQ(syncReservedKeys().size(), 9u);
}

// 64 fields "k00".."k63" whose values total `total` bytes.
Fields fieldsOf(std::size_t count, std::int64_t total) {
    // Keys are "k" followed by 100 + i, so each starts with a letter and is valid; the first total
    // % count fields take one byte more, so fieldsOf(64, 2'097'153) gives field 0 32,769 bytes and
    // the rest 32,768.
    Fields fields;
    for (std::size_t i = 0; i < count; ++i) {
        const auto share = std::size_t(total) / count + (i < std::size_t(total) % count ? 1 : 0);
        fields.emplace("k" + std::to_string(100 + i), Bytes(share, std::uint8_t(i)));
    }
    return fields;
}

TEST(RecordRules, FieldLimitsHoldToTheLastFieldAndByte) {
    EXPECT_TRUE(validFields({}));
    // 64 fields and 2,097,152 bytes sit exactly on both limits; one more byte, or a 65th one-byte
    // field, fails.
    EXPECT_TRUE(validFields(fieldsOf(64, 2'097'152)));
    EXPECT_FALSE(validFields(fieldsOf(64, 2'097'153)));
    EXPECT_FALSE(validFields(fieldsOf(65, 65)));
    auto reserved = fieldsOf(3, 3);
    // Three valid fields plus an empty "recordID" value: the reserved key alone makes the set
    // fail.
    reserved.emplace("recordID", Bytes{});
    EXPECT_FALSE(validFields(reserved));
}

TEST(RecordRules, TheSyncZoneIsTheUsersTesselZone) {
    EXPECT_EQ(syncZone().zoneName, "Tessel");
    EXPECT_EQ(syncZone().ownerName, cloudkit::CKCurrentUserDefaultName);
    // The same object on each call, as the static is built once.
    EXPECT_EQ(&syncZone(), &syncZone());
}

}  // namespace
}  // namespace tessel::sync
