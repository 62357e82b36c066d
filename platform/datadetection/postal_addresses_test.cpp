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
        // A floor's word takes no full stop: that one ends the sentence.
        {u"Fica na Rua Augusta, 12, 3º andar. Depois vire à esquerda.",
         {u"Rua Augusta, 12, 3º andar"}},
        {u"Mora na r. Almirante Tamandaré, 90, perto da praça.", {u"r. Almirante Tamandaré, 90"}},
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

// Addresses as they are written in forms and messages: directions in full, roads named by their
// number, units before the city, no commas, lower case, capitals after a street that is not.
TEST(PostalAddressesTest, ReadsAddressesAsPeopleWriteThem) {
    const Case cases[] = {
        {u"It is at 800 Copper Avenue Northwest, Albuquerque, NM 87102.",
         {u"800 Copper Avenue Northwest, Albuquerque, NM 87102"}},
        {u"Go to 7355 AL Highway 157, Cullman, AL 35057 now.",
         {u"7355 AL Highway 157, Cullman, AL 35057"}},
        {u"Ship to 4410 Highway 12 West, Willmar, MN 56201.",
         {u"4410 Highway 12 West, Willmar, MN 56201"}},
        {u"Ship to 100 Route 9, Freehold, NJ 07728.", {u"100 Route 9, Freehold, NJ 07728"}},
        {u"The farm is at 0 County Road MM today.", {u"0 County Road MM"}},
        {u"Send it to 310 U.S. Highway No 46, Fairfield, NJ 07004.",
         {u"310 U.S. Highway No 46, Fairfield, NJ 07004"}},
        {u"Visit 1 Main Plz Fl 2, Springfield, IL 62701 soon.",
         {u"1 Main Plz Fl 2, Springfield, IL 62701"}},
        {u"Mail 12 Oak St Suite 300, Austin, TX 78701 and 9 Pine Rd #12, Reno, NV 89501.",
         {u"12 Oak St Suite 300, Austin, TX 78701", u"9 Pine Rd #12, Reno, NV 89501"}},
        {u"She lives at 4 Elm Ave Apt 4B Boston MA 02118 now.",
         {u"4 Elm Ave Apt 4B Boston MA 02118"}},
        {u"Apple: 1 Infinite Loop Cupertino CA 95014", {u"1 Infinite Loop Cupertino CA 95014"}},
        {u"addr: 1 infinite loop cupertino ca 95014 thx", {u"1 infinite loop cupertino ca 95014"}},
        {u"Grid: 275 North 300 East, Spanish Fork, UT 84660.",
         {u"275 North 300 East, Spanish Fork, UT 84660"}},
        {u"At 880 Business 61 ste 4, HAMMOND, LA 70401 today.",
         {u"880 Business 61 ste 4, HAMMOND, LA 70401"}},
        {u"Our office is 410 Delaware Ave., SW, Washington, DC 20024.",
         {u"410 Delaware Ave., SW, Washington, DC 20024"}},
        {u"Suite at 141 W. Adams St., 2100, Chicago, IL 60603.",
         {u"141 W. Adams St., 2100, Chicago, IL 60603"}},
        {u"Find 35 N. Wabash, Chicago, IL 60602 on the map.", {u"35 N. Wabash, Chicago, IL 60602"}},
        {u"And 200 K Street NE, Washington, DC 20002 too.",
         {u"200 K Street NE, Washington, DC 20002"}},
        // A city taken as a street's suffix ("Falls") is given back when a state follows.
        {u"Mail 48 Hillcrest Cir Twin Falls, Idaho 83301.",
         {u"48 Hillcrest Cir Twin Falls, Idaho 83301"}},
        {u"Write to 1 Main St, Chicago, IL 60603 last spring.", {u"1 Main St, Chicago, IL 60603"}},
        // A city after a space alone, its state set off by a comma and ending the sentence.
        {u"Send it to 28 Gorgo Lane Newfield, NJ.", {u"28 Gorgo Lane Newfield, NJ"}},
        {u"Ship to:\n28 Gorgo Lane Newfield, NJ\nThanks", {u"28 Gorgo Lane Newfield, NJ"}},
        {u"Meet at 12 Oak Lane Springfield, IL tomorrow.", {u"12 Oak Lane"}},
        {u"Visit 200 Oak St, Suite 14 A, Austin, TX 78701.",
         {u"200 Oak St, Suite 14 A, Austin, TX 78701"}},
        {u"Go to 12 Oak St Suite 2 A man waits there.", {u"12 Oak St Suite 2"}},
        // Four digits for a ZIP code that lost its leading zero; a year is no ZIP code.
        {u"Mail 5 Elm St, Boston, MA 2118 today.", {u"5 Elm St, Boston, MA 2118"}},
        {u"Mail 5 Elm St, Dover, DE 1990 today.", {u"5 Elm St, Dover, DE"}},
        // An ordinal before the street's first word says nothing of its letters.
        {u"SHIP TO: 410 NW 12TH AVE, MIAMI, FL 33128", {u"410 NW 12TH AVE, MIAMI, FL 33128"}},
        {u"send to 88 3rd st apt 2 brooklyn ny 11215 thx", {u"88 3rd st apt 2 brooklyn ny 11215"}},
        // A street in lower case is so written throughout: a number and capitalised words are
        // no part of it.
        {u"Meet me in 10 minutes at 5 Main St, Springfield, IL 62701.",
         {u"5 Main St, Springfield, IL 62701"}},
        {u"meet me in 10 minutes at 5 main st springfield il 62701",
         {u"5 main st springfield il 62701"}},
        // After a verb, a street whose suffix names nothing but a street.
        {u"We rented 9 Willow Court for a week.", {u"9 Willow Court"}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.addresses) << utf8(c.text);
}

// Brazilian streets and districts of every kind: hyphens, letters and numbers for names, Roman
// numerals, ordinals before the street word.
TEST(PostalAddressesTest, ReadsBrazilianStreetsAndDistrictsOfEveryKind) {
    const Case cases[] = {
        {u"Fica na Rua Tenente-Coronel Moreira, 381 - Centro, Barra dos Coqueiros - SE, "
         u"49140-000.",
         {u"Rua Tenente-Coronel Moreira, 381 - Centro, Barra dos Coqueiros - SE, 49140-000"}},
        {u"Mora na Travessa D, 7 - Centro, Lagarto - SE.",
         {u"Travessa D, 7 - Centro, Lagarto - SE"}},
        {u"Na Rua 14, 518 - Centro, Porto Nacional - TO, 77500-000.",
         {u"Rua 14, 518 - Centro, Porto Nacional - TO, 77500-000"}},
        {u"Na Avenida 7 de Setembro, 250 - Centro, Sobral - CE.",
         {u"Avenida 7 de Setembro, 250 - Centro, Sobral - CE"}},
        {u"Na Rua D4, 17 - Jabotiana, Aracaju - SE e na Travessa WE-31, 88 - Coqueiro, Ananindeua "
         u"- "
         u"PA.",
         {u"Rua D4, 17 - Jabotiana, Aracaju - SE",
          u"Travessa WE-31, 88 - Coqueiro, Ananindeua - PA"}},
        {u"Avenida Brasil, 500 - Dom Pedro II, Manaus - AM, 69000-000.",
         {u"Avenida Brasil, 500 - Dom Pedro II, Manaus - AM, 69000-000"}},
        {u"Rua Almirante Tamandaré, 27 - Beija-flor, Uberaba - MG.",
         {u"Rua Almirante Tamandaré, 27 - Beija-flor, Uberaba - MG"}},
        {u"Fica na 2ª Travessa São José, 15 - Centro, Natal - RN.",
         {u"2ª Travessa São José, 15 - Centro, Natal - RN"}},
        {u"Passagem São Jorge, 12 - Marambaia, Belém - PA.",
         {u"Passagem São Jorge, 12 - Marambaia, Belém - PA"}},
        {u"Na Rua Garrett 120, 1200-205 Lisboa.", {u"Rua Garrett 120, 1200-205 Lisboa"}},
        // CEPs with stops, and the city and state after the CEP.
        {u"Entregue na Rua Itapeva, 120, CEP 52.011.260.", {u"Rua Itapeva, 120, CEP 52.011.260"}},
        {u"Rua do Sol, 45 - Boa Vista, Recife - PE, 50.050-100.",
         {u"Rua do Sol, 45 - Boa Vista, Recife - PE, 50.050-100"}},
        {u"Envie à Rua Itapeva, 120 - Bela Vista - CEP 01332-000 - São Paulo - SP, aos cuidados "
         u"de Ana.",
         {u"Rua Itapeva, 120 - Bela Vista - CEP 01332-000 - São Paulo - SP"}},
        {u"Rua Itapeva, 120, CEP 01332-000, Ana disse.", {u"Rua Itapeva, 120, CEP 01332-000"}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.addresses) << utf8(c.text);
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
             // Lower case is read only down to a ZIP code of five digits.
             u"It was in 1904 and, with some luck, in 1905.",
             u"we met 300 great people in ca last year",
             u"Take 12 steps east, then 3 paces north.",
             // Years and counts: after an article, or after a verb before a name that ends in
             // a word naming a feature of the land as well as a street.
             u"The 2007 Bowling Green Falcons won the title.",
             u"We sold 12 Maple Leaf Gardens tickets.",
             u"THE 2014 WORLD CUP IS HERE",
             u"Our 12 Park Avenue stores opened.",
             // A date in capitals, not a street, city, state and ZIP code.
             u"LEI Nº 5.815, DE 3 DE ABRIL DE 2017",
             // Latin's "et al.", not "Alameda".
             u"Segundo Lima et al. Santos, 2015, o efeito é pequeno.",
         }) {
        EXPECT_EQ(found(text), std::vector<std::u16string>{}) << utf8(text);
    }
}

}  // namespace
}  // namespace datadetection
