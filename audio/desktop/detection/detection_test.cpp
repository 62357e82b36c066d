/*
 * Tests the scan through its C interface, checking each result's shape before comparing findings
 * as a kind plus the text they cover. datadetection::control sets the region the detector reads
 * numbers in and can make the next detector creation fail. The fixture starts each test in the US
 * region and resets control afterwards. Cases cover English and Portuguese text, empty and invalid
 * arguments, UTF-16 offsets, the order and overlap of names, lone surrogates, detectAppend's
 * filter and concurrent scans.
 */
#include "audio/desktop/detection/detection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/desktop/detection/c_interface.h"
#include "platform/datadetection/control.h"
#include "platform/foundation/range.h"

namespace tessel::detection {
namespace {

// A finding is its kind and the exact units it covers, so expectations are written as text and not
// as offsets.
struct Finding {
    std::string kind;
    std::u16string text;
    bool operator==(const Finding&) const = default;
};

// Prints each non-ASCII unit as '?' so failure messages stay plain one-byte text.
std::ostream& operator<<(std::ostream& out, const Finding& f) {
    out << f.kind << ":";
    for (char16_t c : f.text) out << (c < 0x80 ? char(c) : '?');
    return out;
}

// Holds the raw JSON for failure messages, the parsed objects for offset checks and the findings
// for comparison.
struct Scan {
    std::string json;
    std::vector<nlohmann::json> objects;
    std::vector<Finding> findings;
};

// Scans through the C interface and checks the result's shape: a JSON array of objects with
// exactly "start", "end" and "kind", whose ranges lie within the text.
Scan scan(std::u16string_view text, bool names) {
    Scan result;
    char* json = nb_detect_scan(reinterpret_cast<const uint16_t*>(text.data()),
                                int32_t(text.size()), names ? 1 : 0);
    EXPECT_NE(json, nullptr);
    // On null the empty Scan is returned, so the caller's comparison fails along with the
    // expectation above.
    if (json == nullptr) return result;
    result.json = json;
    nb_detect_free(json);
    const nlohmann::json array = nlohmann::json::parse(result.json);
    EXPECT_TRUE(array.is_array());
    for (const nlohmann::json& object : array) {
        EXPECT_EQ(object.size(), 3u) << object;
        const auto start = object.at("start").get<std::int64_t>();
        const auto end = object.at("end").get<std::int64_t>();
        // Every range must be non-empty and lie inside the text, which the substr below relies on.
        EXPECT_TRUE(0 <= start && start < end && end <= std::int64_t(text.size())) << object;
        result.objects.push_back(object);
        result.findings.push_back(
            {object.at("kind").get<std::string>(),
             std::u16string(text.substr(std::size_t(start), std::size_t(end - start)))});
    }
    return result;
}

class DetectionTest : public ::testing::Test {
protected:
    void SetUp() override { datadetection::control::setRegion("US"); }
    void TearDown() override { datadetection::control::reset(); }
};

struct Case {
    std::u16string text;
    std::string region;
    std::vector<Finding> findings;
};

TEST_F(DetectionTest, FindsPhoneNumbersAddressesAndNamesInEnglishAndPortuguese) {
    const Case cases[] = {
        {u"Call me at (415) 555-2671 tonight.", "US", {{"PHONE", u"(415) 555-2671"}}},
        {u"From abroad dial +1 650-253-0000.", "BR", {{"PHONE", u"+1 650-253-0000"}}},
        {u"Ship it to 1600 Pennsylvania Avenue NW, Washington, DC 20500.",
         "US",
         {{"ADDRESS", u"1600 Pennsylvania Avenue NW, Washington, DC 20500"}}},
        {u"Yesterday I met Sarah Connor at the station.", "US", {{"NAME", u"Sarah Connor"}}},
        {u"Ask Michael to call +44 20 7946 0958 or visit 221B Baker Street.",
         "US",
         {{"PHONE", u"+44 20 7946 0958"}, {"ADDRESS", u"221B Baker Street"}, {"NAME", u"Michael"}}},
        {u"Ligue para (11) 98765-4321 amanhã.", "BR", {{"PHONE", u"(11) 98765-4321"}}},
        {u"O meu telemóvel é o 912 345 678.", "PT", {{"PHONE", u"912 345 678"}}},
        {u"O escritório em Lisboa atende no +351 21 123 4567.",
         "US",
         {{"PHONE", u"+351 21 123 4567"}}},
        {u"Moro na Rua Augusta, 1500, apto 42 - Consolação, São Paulo - SP, 01304-001.",
         "BR",
         {{"ADDRESS", u"Rua Augusta, 1500, apto 42 - Consolação, São Paulo - SP, 01304-001"}}},
        {u"Conversei com a Maria da Silva ontem.", "BR", {{"NAME", u"Maria da Silva"}}},
        {u"Envie para a Rua Garrett 120, 1200-205 Lisboa, ao cuidado do João Pedro.",
         "PT",
         {{"ADDRESS", u"Rua Garrett 120, 1200-205 Lisboa"}, {"NAME", u"João Pedro"}}},
        {u"Apple was at 1 Infinite Loop, Cupertino, CA 95014; call 408-996-1010.",
         "US",
         {{"ADDRESS", u"1 Infinite Loop, Cupertino, CA 95014"}, {"PHONE", u"408-996-1010"}}},
        {u"Jane waited at Victoria Station, then took the Elizabeth Line to 500 W 2nd St.",
         "US",
         {{"ADDRESS", u"500 W 2nd St."}}},
        {u"We met Jane at Victoria Station before she flew to Charlotte, North Carolina.",
         "US",
         {{"NAME", u"Jane"}}},
        // Dates, prices and capitalised words that are no names give nothing.
        {u"The invoice of 12/05/2023 is due on 2024-01-15.", "US", {}},
        {u"It costs $1,234.56, or R$ 1.234,56 in Brazil.", "US", {}},
        {u"Thanks for coming to the Annual Meeting.", "US", {}},
        {u"Obrigado pela visita. Amanhã há reunião às 10:30.", "BR", {}},
        {u"Em 15 de março de 2024 pagámos 1.500 euros.", "PT", {}},
    };
    for (const Case& c : cases) {
        // Each case sets its own region; national-format numbers are checked under their own
        // country, while numbers with a country code are also checked under another region.
        datadetection::control::setRegion(c.region);
        // The second scan runs only to print the JSON when the comparison fails.
        EXPECT_EQ(scan(c.text, true).findings, c.findings) << scan(c.text, true).json;
    }
}

TEST_F(DetectionTest, EmptyTextGivesAnEmptyArray) {
    EXPECT_EQ(scan(u"", false).json, "[]");
    EXPECT_EQ(scan(u"", true).json, "[]");
    for (int32_t names : {0, 1}) {
        // A null pointer with count 0 is valid and also gives "[]".
        char* json = nb_detect_scan(nullptr, 0, names);
        ASSERT_NE(json, nullptr);
        EXPECT_STREQ(json, "[]");
        nb_detect_free(json);
    }
}

TEST_F(DetectionTest, OffsetsCountUtf16UnitsAfterAnEmoji) {
    const Scan result = scan(u"😀 +1 650-253-0000", true);
    ASSERT_EQ(result.objects.size(), 1u);
    // The emoji is a surrogate pair of two units and the space is the third, so the phone number
    // starts at 3 and its 15 units end at 18.
    EXPECT_EQ(result.objects[0], nlohmann::json({{"start", 3}, {"end", 18}, {"kind", "PHONE"}}));
}

TEST_F(DetectionTest, NamesAreFoundOnlyOnRequestAndAfterTheDetectorsFindings) {
    const std::u16string text = u"Send it to 1200 Abraham Lincoln Avenue, Springfield, IL 62701.";
    EXPECT_EQ(
        scan(text, false).findings,
        (std::vector<Finding>{{"ADDRESS", u"1200 Abraham Lincoln Avenue, Springfield, IL 62701"}}));
    const Scan withNames = scan(text, true);
    ASSERT_EQ(
        withNames.findings,
        (std::vector<Finding>{{"ADDRESS", u"1200 Abraham Lincoln Avenue, Springfield, IL 62701"},
                              {"NAME", u"Abraham Lincoln"}}));
    // The name lies inside the address; both are kept.
    EXPECT_GE(withNames.objects[1]["start"], withNames.objects[0]["start"]);
    EXPECT_LE(withNames.objects[1]["end"], withNames.objects[0]["end"]);
}

TEST_F(DetectionTest, LoneSurrogatesAndNulsAreUnitsOfTheText) {
    std::u16string text = u"? Ask Sarah Connor? +1 650-253-0000?.";
    // Position 0 is before the first word, 18 is the '?' after the name and 35 is the '?' after
    // the number. No finding covers them, so each must only count as one unit.
    text[0] = 0xDC00;   // a lone low surrogate
    text[18] = 0xD83D;  // a lone high surrogate
    text[35] = u'\0';
    const Scan result = scan(text, true);
    EXPECT_EQ(result.findings,
              (std::vector<Finding>{{"PHONE", u"+1 650-253-0000"}, {"NAME", u"Sarah Connor"}}));
}

TEST_F(DetectionTest, BadArgumentsGiveNull) {
    const std::u16string text = u"+1 650-253-0000";
    EXPECT_EQ(nb_detect_scan(reinterpret_cast<const uint16_t*>(text.data()), -1, 0), nullptr);
    // A negative count gives null, and so does a null text with a positive count; freeing null
    // does nothing.
    EXPECT_EQ(nb_detect_scan(nullptr, 5, 1), nullptr);
    nb_detect_free(nullptr);
}

TEST_F(DetectionTest, ADetectorThatCannotBeMadeContributesNothing) {
    // Only the next creation fails, so the phone number is lost while the name still comes from
    // the tagger; without names the result is empty.
    datadetection::control::failNextCreation();
    EXPECT_EQ(scan(u"Ask Sarah Connor at +1 650-253-0000.", true).findings,
              (std::vector<Finding>{{"NAME", u"Sarah Connor"}}));
    datadetection::control::failNextCreation();
    EXPECT_EQ(scan(u"Ask Sarah Connor at +1 650-253-0000.", false).json, "[]");
}

TEST(DetectAppendTest, DropsFindingsWithoutALocationOrLength) {
    struct AppendCase {
        std::int64_t location;
        std::int64_t length;
        bool kept;
    };
    // A kept range gives end = location + length, so 7 and 12 give 7 to 19. NSNotFound, a zero
    // length and a negative length are dropped.
    const AppendCase cases[] = {
        {0, 1, true},  {7, 12, true},  {foundation::NSNotFound, 3, false},
        {4, 0, false}, {4, -2, false},
    };
    for (const AppendCase& c : cases) {
        nlohmann::json findings = nlohmann::json::array();
        detectAppend(findings, c.location, c.length, kName);
        if (c.kept) {
            EXPECT_EQ(
                findings,
                nlohmann::json::array(
                    {{{"start", c.location}, {"end", c.location + c.length}, {"kind", "NAME"}}}));
        } else {
            EXPECT_TRUE(findings.empty()) << c.location << " " << c.length;
        }
    }
}

// Four threads each scan five times, and every result must match the single-threaded scan, since
// each scan makes its own detector and tagger.
TEST_F(DetectionTest, ConcurrentScansAgree) {
    const std::u16string text =
        u"Ask Michael to call +44 20 7946 0958 or visit 221B Baker Street, Rua Augusta, 1500.";
    const std::string expected = scan(text, true).json;
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::string& result : results) {
        threads.emplace_back([&text, &result] {
            for (int i = 0; i < 5; ++i) result = scan(text, true).json;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace tessel::detection
