#include "platform/datadetection/postal_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace datadetection {
namespace {

std::vector<std::u16string> found(std::u16string_view text) {
    std::vector<std::u16string> addresses;
    for (const auto& range : findPostalAddresses(text)) {
        addresses.emplace_back(text.substr(std::size_t(range.location), std::size_t(range.length)));
    }
    return addresses;
}

std::string utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
    return out;
}

struct Case {
    std::u16string text;
    std::vector<std::u16string> addresses;
};

TEST(PostalAddressesTest, ReadsEnglishAddressLines) {
    const Case cases[] = {
        {u"Send it to 1600 Pennsylvania Avenue NW, Washington, DC 20500 by Friday.",
         {u"1600 Pennsylvania Avenue NW, Washington, DC 20500"}},
        {u"He lived at 221B Baker Street.", {u"221B Baker Street"}},
        {u"Our office: 350 5th Ave, Suite 3300, New York, NY 10118-0110",
         {u"350 5th Ave, Suite 3300, New York, NY 10118-0110"}},
        {u"Meet me at 42 Main St. tomorrow.", {u"42 Main St."}},
        {u"Write to\n10 Market Street\nSan Francisco, CA 94111\nThanks",
         {u"10 Market Street\nSan Francisco, CA 94111"}},
        // A city is taken only when a state confirms it.
        {u"It is 12 Oak Street, Thanks again.", {u"12 Oak Street"}},
        {u"Either 5 Elm Road or 7 Pine Lane, Apt 2B.", {u"5 Elm Road", u"7 Pine Lane, Apt 2B"}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.addresses) << utf8(c.text);
}

// Street suffixes of the Postal Service's list and their abbreviations, and a direction
// before the street name.
TEST(PostalAddressesTest, ReadsThePostalServiceSuffixesAndADirectionBeforeTheName) {
    const Case cases[] = {
        {u"Apple was at 1 Infinite Loop, Cupertino, CA 95014 for years.",
         {u"1 Infinite Loop, Cupertino, CA 95014"}},
        {u"The shop is at 500 W 2nd St, Austin, TX 78701.", {u"500 W 2nd St, Austin, TX 78701"}},
        {u"Turn at 12 N. Main Street and again at 40 North Street.",
         {u"12 N. Main Street", u"40 North Street"}},
        {u"Our lab: 77 Massachusetts Ave, Cambridge, MA 02139.",
         {u"77 Massachusetts Ave, Cambridge, MA 02139"}},
        {u"Deliver to 4059 Mt Lee Dr, Hollywood, CA 90068 please.",
         {u"4059 Mt Lee Dr, Hollywood, CA 90068"}},
        {u"Send it to 8 Spring Garden Street, Philadelphia, PA 19123.",
         {u"8 Spring Garden Street, Philadelphia, PA 19123"}},
        {u"They met at 233 S Wacker Dr in Chicago and at 90 Old Mill Xing today.",
         {u"233 S Wacker Dr", u"90 Old Mill Xing"}},
        {u"Mail 15 Cherry Blossom Ct. and 3 Harbor View Ter, Apt 5.",
         {u"15 Cherry Blossom Ct.", u"3 Harbor View Ter, Apt 5"}},
        {u"Ride to 2 Eagle Pkwy, then 10 Canyon Rd, then 1 Lakeshore Blvd.",
         {u"2 Eagle Pkwy", u"10 Canyon Rd", u"1 Lakeshore Blvd."}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.addresses) << utf8(c.text);
}

TEST(PostalAddressesTest, ReadsPortugueseAddressLines) {
    const Case cases[] = {
        {u"Moro na Rua Augusta, 1500, apto 42 - Consolação, São Paulo - SP, 01304-001.",
         {u"Rua Augusta, 1500, apto 42 - Consolação, São Paulo - SP, 01304-001"}},
        {u"Fica na Avenida Paulista, 1578 - Bela Vista, São Paulo/SP.",
         {u"Avenida Paulista, 1578 - Bela Vista, São Paulo/SP"}},
        {u"A loja fica na Rua Garrett 120, 1200-205 Lisboa.",
         {u"Rua Garrett 120, 1200-205 Lisboa"}},
        {u"Entregue na Av. Dr. Arnaldo, 251, CEP 01246-000.",
         {u"Av. Dr. Arnaldo, 251, CEP 01246-000"}},
        {u"Fica na rua das Flores, nº 12, 3º Esq.", {u"rua das Flores, nº 12, 3º Esq."}},
        {u"Praça da Sé, s/n - Sé, São Paulo - SP", {u"Praça da Sé, s/n - Sé, São Paulo - SP"}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.addresses) << utf8(c.text);
}

// United States addresses as people and forms write them: names with a capital inside or an
// apostrophe, a street known without its suffix, Queens' house numbers, capitals, states in
// full, quadrants and D.C. with their full stops.
TEST(PostalAddressesTest, ReadsTheFormsOfUnitedStatesAddresses) {
    const Case cases[] = {
        {u"Go to 83 McAllister St today.", {u"83 McAllister St"}},
        {u"HQ: 1 MacArthur Blvd, then 450 O'Farrell St and 450 O\u2019Farrell St.",
         {u"1 MacArthur Blvd", u"450 O'Farrell St", u"450 O\u2019Farrell St."}},
        {u"Our shop at 120 DeKalb Ave is open.", {u"120 DeKalb Ave"}},
        {u"The office at 100 N LaSalle St, Chicago, IL 60602.",
         {u"100 N LaSalle St, Chicago, IL 60602"}},
        {u"Find us at 2127 Broadway, Oakland, CA 94612 soon.",
         {u"2127 Broadway, Oakland, CA 94612"}},
        {u"They live at 42-15 Queens Blvd in Sunnyside.", {u"42-15 Queens Blvd"}},
        {u"SHIP TO: 2408 ATHERTON ST, BERKELEY, CA 94704",
         {u"2408 ATHERTON ST, BERKELEY, CA 94704"}},
        {u"TO: 1 MAIN ST, SPRINGFIELD, ILLINOIS 62701 AND 350 FIFTH AVE, NEW YORK, NEW YORK 10118",
         {u"1 MAIN ST, SPRINGFIELD, ILLINOIS 62701", u"350 FIFTH AVE, NEW YORK, NEW YORK 10118"}},
        // A state in capitals counts only in an address written in capitals.
        {u"Ship to 1 Main St, Springfield, ILLINOIS now.", {u"1 Main St"}},
        {u"Willis Tower, 233 South Wacker Drive, Chicago, Illinois 60606.",
         {u"233 South Wacker Drive, Chicago, Illinois 60606"}},
        {u"Write to 1 Main St, Albany, New York 12207 or 9 Elm St, Raleigh, North Carolina.",
         {u"1 Main St, Albany, New York 12207", u"9 Elm St, Raleigh, North Carolina"}},
        {u"The White House, 1600 Pennsylvania Ave. N.W., Washington, D.C. 20500.",
         {u"1600 Pennsylvania Ave. N.W., Washington, D.C. 20500"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(found(c.text), c.addresses) << utf8(c.text);
    }
}

TEST(PostalAddressesTest, TextsWithoutAnAddressGiveNone) {
    for (const std::u16string text : {
             u"",
             u"We sold 300 Great Books last year.",
             u"On 12 March 2024 we paid $1,500 for 2 New York tickets.",
             u"A rua estava vazia às 10 horas.",
             u"A Avenida Paulista é famosa.",
             u"Em 15 de Março de 2024 pagámos R$ 1.234,56.",
             u"Street 12 and Rua 5 are not addresses.",
             // Initials and scores, not "Rua" and a house number.
             u"M. Lathwell 85, R. Harden 65, J. Smith 70",
             u"See 12 Broadway in the index.",
             u"Call 911 NOW TODAY.",
         }) {
        EXPECT_EQ(found(text), std::vector<std::u16string>{}) << utf8(text);
    }
}

}  // namespace
}  // namespace datadetection
