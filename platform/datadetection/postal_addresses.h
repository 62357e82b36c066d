#pragma once
// Postal addresses in a UTF-16 text, read by rule from ICU's word boundaries.
//
// No address parser is packaged for Debian 12, so this reads the address lines of the two
// languages the application is offered in, from tables of street, unit and region words:
//
// - English (United States form): a house number ("1600", "221B"), an optional direction
//   ("W", "North"), one to four capitalised or ordinal street-name words ("Pennsylvania", "2nd")
//   and a street suffix of the Postal Service's list with its abbreviations ("Avenue", "St.",
//   "Loop", "Blvd": street_suffixes.h), then an optional direction ("NW"), unit ("Apt 4B",
//   "Suite 200", "#12"), and an optional city followed by a state code and an optional ZIP code
//   ("Washington, DC 20500").
// - Portuguese (Brazil and Portugal): a street word ("Rua", "Avenida", "Av." ...), one to six
//   street-name words (capitalised words, the particles da, das, de, do, dos and titles such as
//   "Dr."), and a house number ("1500", "nº 12", "s/n"), then an optional complement ("apto 42",
//   "3º Esq."), and either districts and a city ending in a state code or a CEP ("Consolação,
//   São Paulo - SP, 01304-001"), or a Portuguese postal code and town ("1100-053 Lisboa").
//
// A city or district is taken only when a state code or postal code confirms it; the street
// line alone is an address otherwise. Parts are separated by spaces and commas, and by at most
// one line break between parts. Not read: other countries' forms, street names that are not
// capitalised, post-office boxes, and names that begin with a number ("Avenida 25 de Abril").

#include <string_view>
#include <vector>

#include "platform/foundation/range.h"

namespace datadetection {

// The ranges, in UTF-16 code units and text order, of the postal addresses in text; they never
// overlap.
std::vector<foundation::NSRange> findPostalAddresses(std::u16string_view text);

}  // namespace datadetection
