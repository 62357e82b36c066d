/*
 * Tests the wire documents: decoding with any escaping, rejection of missing, null, mistyped or
 * malformed input, and the depth bound applied before parsing. It also checks that saved state
 * round-trips unchanged, that each event kind carries exactly its members, that non-UTF-8 text
 * cannot be encoded, and the deletion-reason mapping and record weight.
 */
#include "audio/sync/wire_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "audio/sync/constants.h"

namespace tessel::sync {
namespace {

using nlohmann::json;

// The bytes of the text as given, with no Base64 involved.
Bytes bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// An object nested `depth` levels deep in all, the outermost being the document itself.
std::string savedStateNested(std::size_t depth) {
    // With depth 3 this gives {"zone":true,"engine":[[]]}: the outer object and two arrays.
    return R"({"zone":true,"engine":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           "}";
}

// Escapes in member names, values and Base64 text all decode; an empty field string is an empty
// value, and an unknown member with nested content is ignored.
TEST(WireJson, DecodesARecordWrittenWithAnyEscaping) {
    const auto record = decodeWireRecord(
        R"({"n\u0061me":"a\u002Db","type":"Note","fields":{"k\u00311":"Zm9v\/w==","e":""},)"
        R"("system":"Zg==","unknown":{"deep":[1,2,{"x":null}]}})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "a-b");
    EXPECT_EQ(record->type, "Note");
    EXPECT_EQ(record->fields, (Fields{{"k11", bytes("foo\xFF")}, {"e", {}}}));
    EXPECT_EQ(record->system, bytes("f"));
}

// Both spellings decode to no system. Re-encoding omits system, and the exact text matches because
// the library's default object keeps keys sorted.
TEST(WireJson, AMissingOrNullSystemIsNoSystem) {
    for (const char* text : {R"({"name":"a","type":"T","fields":{}})",
                             R"({"name":"a","type":"T","fields":{},"system":null})"}) {
        const auto record = decodeWireRecord(text);
        ASSERT_TRUE(record) << text;
        EXPECT_EQ(record->system, std::nullopt);
        EXPECT_EQ(*encode(*record), R"({"fields":{},"name":"a","type":"T"})");
    }
}

// Each required member of each document is tried three ways, missing, null and of a wrong type;
// every variant must be rejected.
TEST(WireJson, ARequiredMemberMissingNullOrMistypedInvalidatesTheDocument) {
    const json record = {
        {"name", "a"}, {"type", "T"}, {"fields", {{"k", "Zg=="}}}, {"system", "Zg=="}};
    const json request = {{"records", {record, record}}, {"deletes", {"x", "y"}}};
    const json state = {{"zone", true}, {"engine", {{"opaque", 1}}}};
    using Decode = std::function<bool(const std::string&)>;
    const Decode asRecord = [](const std::string& t) { return decodeWireRecord(t).has_value(); };
    const Decode asRequest = [](const std::string& t) { return decodeSendRequest(t).has_value(); };
    const Decode asState = [](const std::string& t) { return decodeSavedState(t).has_value(); };
    struct Member {
        const char* what;
        json document;
        json::json_pointer at;
        json wrongType;
        Decode decode;
    } members[] = {
        {"record name", record, json::json_pointer("/name"), 7, asRecord},
        {"record type", record, json::json_pointer("/type"), json::array(), asRecord},
        {"record fields", record, json::json_pointer("/fields"), "k", asRecord},
        {"request records", request, json::json_pointer("/records"), json::object(), asRequest},
        {"request deletes", request, json::json_pointer("/deletes"), "x", asRequest},
        {"a name inside records", request, json::json_pointer("/records/1/name"), false, asRequest},
        {"a fields inside records", request, json::json_pointer("/records/0/fields"), json::array(),
         asRequest},
        {"state zone", state, json::json_pointer("/zone"), 1, asState},
    };
    for (const auto& m : members) {
        // The untouched document must decode, so each failure below comes from the one change.
        ASSERT_TRUE(m.decode(m.document.dump())) << m.what;
        json missing = m.document;
        // For "/records/1/name" the parent is "/records/1" and the erased key is "name".
        missing[m.at.parent_pointer()].erase(m.at.back());
        EXPECT_FALSE(m.decode(missing.dump())) << m.what << " missing";
        json null = m.document;
        null[m.at] = nullptr;
        EXPECT_FALSE(m.decode(null.dump())) << m.what << " null";
        json mistyped = m.document;
        mistyped[m.at] = m.wrongType;
        EXPECT_FALSE(m.decode(mistyped.dump())) << m.what << " mistyped";
    }
}

// Covers unpadded or newline-broken Base64, null or non-string fields and system, non-object or
// null records, null or numeric delete names, a top-level array, trailing text and commas, a raw
// invalid byte, a lone surrogate escape, empty text and a bare null.
TEST(WireJson, BadElementsAndBadBase64InvalidateTheDocument) {
    const char* invalid[] = {
        R"({"records":[{"name":"a","type":"T","fields":{"k":"Zg"}}],"deletes":[]})",
        R"({"records":[{"name":"a","type":"T","fields":{"k":null}}],"deletes":[]})",
        R"({"records":[{"name":"a","type":"T","fields":{},"system":"Zm9v\n"}],"deletes":[]})",
        R"({"records":[{"name":"a","type":"T","fields":{},"system":7}],"deletes":[]})",
        R"({"records":["a"],"deletes":[]})",
        R"({"records":[null],"deletes":[]})",
        R"({"records":[],"deletes":["a",null]})",
        R"({"records":[],"deletes":[1]})",
        R"([{"records":[],"deletes":[]}])",
        R"({"records":[],"deletes":[]} x)",
        R"({"records":[],"deletes":[],})",
        "{\"records\":[],\"deletes\":[\"\xFF\"]}",  // not UTF-8
        R"({"records":[],"deletes":["\ud800"]})",   // a lone surrogate
        "",
        "null",
    };
    // Each text must fail on its own, and the failing text is printed with the failure.
    for (const char* text : invalid) EXPECT_EQ(decodeSendRequest(text), std::nullopt) << text;
}

// Duplicate record names and repeated deletes pass through; decoding enforces only the document's
// shape.
TEST(WireJson, DecodesASendRequest) {
    const auto request = decodeSendRequest(
        R"({"deletes":["gone","gone"],"extra":1,"records":[)"
        R"({"name":"a","type":"T","fields":{"x":"AAE="}},{"name":"a","type":"U","fields":{}}]})");
    ASSERT_TRUE(request);
    ASSERT_EQ(request->records.size(), 2u);  // the rules of a send are applied later
    EXPECT_EQ(request->records[0].fields.at("x"), (Bytes{0, 1}));
    EXPECT_EQ(request->records[1].type, "U");
    EXPECT_EQ(request->deletes, (std::vector<std::string>{"gone", "gone"}));
    // Empty arrays decode to an empty request.
    EXPECT_EQ(decodeSendRequest(R"({"records":[],"deletes":[]})"), SendRequest{});
}

TEST(WireJson, SavedStateNeedsZoneAndKeepsTheEngineStateAsItIs) {
    // Rejects a missing zone and a zone given as a string; zone false alone equals the default
    // state, and a null engine reads as none.
    EXPECT_EQ(decodeSavedState(R"({"engine":{"a":1}})"), std::nullopt);
    EXPECT_EQ(decodeSavedState(R"({"zone":"true"})"), std::nullopt);
    EXPECT_EQ(decodeSavedState(R"({"zone":false})"), SavedState{});
    EXPECT_EQ(decodeSavedState(R"({"zone":true,"engine":null})"), (SavedState{std::nullopt, true}));

    // Engine state of any shape must survive a decode and encode unchanged.
    const char* text = R"({"engine":{"b":[1,2.5,"x",{"c":null}],"a":"\u00e9"},"zone":true})";
    const auto state = decodeSavedState(text);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->zone);
    EXPECT_EQ(state->engine, json::parse(text)["engine"]);
    const auto again = encode(*state);
    ASSERT_TRUE(again);
    // Keys come out sorted, and the escaped é is written as raw UTF-8, not as an escape.
    EXPECT_EQ(*again, R"({"engine":{"a":"é","b":[1,2.5,"x",{"c":null}]},"zone":true})");
    // The encoded text decodes back to an equal state.
    EXPECT_EQ(decodeSavedState(*again), state);
    // The default state writes only its zone.
    EXPECT_EQ(encode(SavedState{}), R"({"zone":false})");
}

TEST(WireJson, NestingIsBoundedBeforeParsing) {
    // Exactly kMaxJsonDepth levels are accepted; one more is rejected.
    EXPECT_TRUE(decodeSavedState(savedStateNested(kMaxJsonDepth)));
    EXPECT_EQ(decodeSavedState(savedStateNested(kMaxJsonDepth + 1)), std::nullopt);
    // A nesting 100,000 deep inside an unknown member still invalidates the request, since the
    // count runs before parsing.
    const std::string deep = R"({"records":[],"deletes":[],"x":)" + std::string(100'000, '[') +
                             std::string(100'000, ']') + "}";
    EXPECT_EQ(decodeSendRequest(deep), std::nullopt);
    // A text of only opening braces is rejected by the count alone.
    EXPECT_EQ(decodeWireRecord(std::string(100'000, '{')), std::nullopt);
    // Brackets inside strings, escaped quotes included, are text.
    const std::string inString = R"({"zone":true,"x":"\"\\)" + std::string(1000, '[') + "\"}";
    EXPECT_TRUE(decodeSavedState(inString));
    // Sibling arrays reach depth 2 twice and never 3, so limit 2 accepts them; three nested arrays
    // exceed it.
    EXPECT_TRUE(withinDepth("[[]][[]]", 2));
    EXPECT_FALSE(withinDepth("[[[]]]", 2));
}

// Each factory's output is compared after parsing, so member order does not matter; absent members
// must not appear at all.
TEST(WireJson, EventsCarryExactlyTheMembersOfTheirKind) {
    const WireRecord full{"n1", "Note", {{"k", bytes("foo")}}, bytes("sys")};
    const WireRecord saved{"n2", "Note", {}, bytes("s")};
    struct Case {
        WireEvent event;
        const char* json;
    } cases[] = {
        {events::account(Account::available, "0123"),
         R"({"t":"account","account":"AVAILABLE","user":"0123"})"},
        {events::account(Account::noAccount, "0123"), R"({"t":"account","account":"NO_ACCOUNT"})"},
        {events::account(Account::restricted), R"({"t":"account","account":"RESTRICTED"})"},
        {events::account(Account::unavailable), R"({"t":"account","account":"UNAVAILABLE"})"},
        {events::account(Account::offline), R"({"t":"account","account":"OFFLINE"})"},
        {events::account(Account::notEntitled), R"({"t":"account","account":"NOT_ENTITLED"})"},
        {events::user("abcd"), R"({"t":"user","user":"abcd"})"},
        {events::user(std::nullopt), R"({"t":"user"})"},
        {events::state(R"({"zone":true})"), R"({"t":"state","data":"eyJ6b25lIjp0cnVlfQ=="})"},
        {events::zone(Loss::deleted), R"({"t":"zone","loss":"DELETED"})"},
        {events::zone(Loss::purged), R"({"t":"zone","loss":"PURGED"})"},
        {events::zone(Loss::reset), R"({"t":"zone","loss":"RESET"})"},
        {events::fetched({full}, {}),
         R"({"t":"fetched","records":[{"name":"n1","type":"Note","fields":{"k":"Zm9v"},)"
         R"("system":"c3lz"}],"deleted":[]})"},
        {events::fetched({}, {"x", "y"}), R"({"t":"fetched","records":[],"deleted":["x","y"]})"},
        {events::saved({saved}, {"d"}),
         R"({"t":"saved","records":[{"name":"n2","type":"Note","fields":{},"system":"cw=="}],)"
         R"("deleted":["d"]})"},
        {events::conflict(full),
         R"({"t":"conflict","records":[{"name":"n1","type":"Note","fields":{"k":"Zm9v"},)"
         R"("system":"c3lz"}]})"},
        {events::failed("n3", Failure::other), R"({"t":"failed","name":"n3","failure":"OTHER"})"},
        {events::failed("n3", Failure::quota), R"({"t":"failed","name":"n3","failure":"QUOTA"})"},
        {events::failed("n3", Failure::missing),
         R"({"t":"failed","name":"n3","failure":"MISSING"})"},
        {events::failed("n3", Failure::tooLarge),
         R"({"t":"failed","name":"n3","failure":"TOO_LARGE"})"},
        {events::done(Outcome::ok), R"({"t":"done","outcome":"OK"})"},
        {events::done(Outcome::quota), R"({"t":"done","outcome":"QUOTA"})"},
    };
    for (const auto& c : cases) {
        const auto text = encode(c.event);
        ASSERT_TRUE(text) << c.json;
        // Compact output has no spaces or newlines outside strings, and none of these strings
        // contain them.
        EXPECT_EQ(text->find_first_of(" \n"), std::string::npos) << *text;  // compact
        EXPECT_EQ(json::parse(*text), json::parse(c.json));
    }
}

// Invalid UTF-8 in an event name, in a field key that is a lone lead byte, or in a record name
// makes encode answer none.
TEST(WireJson, AnEventThatIsNotUtf8CannotBeEncoded) {
    EXPECT_EQ(encode(events::failed("\xFF", Failure::other)), std::nullopt);
    EXPECT_EQ(encode(events::fetched({WireRecord{"a", "T", {{"\xC3", {}}}, {}}}, {})),
              std::nullopt);
    EXPECT_EQ(encode(WireRecord{"\xFF", "T", {}, {}}), std::nullopt);
}

// Each deletion reason maps to its loss word.
TEST(WireJson, LossWordsFollowTheDeletionReason) {
    using cloudkit::CKDatabaseDeletionReason;
    EXPECT_EQ(lossFor(CKDatabaseDeletionReason::purged), Loss::purged);
    EXPECT_EQ(lossFor(CKDatabaseDeletionReason::encryptedDataReset), Loss::reset);
    EXPECT_EQ(lossFor(CKDatabaseDeletionReason::deleted), Loss::deleted);
}

// 5 + 7 field bytes plus 3 system bytes give 15; without system only the 5 field bytes count, and
// names, keys and type never do.
TEST(WireJson, WeightCountsFieldsAndSystem) {
    EXPECT_EQ(weight(WireRecord{"a", "T", {{"x", Bytes(5)}, {"y", Bytes(7)}}, Bytes(3)}), 15);
    EXPECT_EQ(weight(WireRecord{"a", "T", {{"x", Bytes(5)}}, std::nullopt}), 5);
}

}  // namespace
}  // namespace tessel::sync
