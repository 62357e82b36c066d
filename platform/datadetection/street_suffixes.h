#pragma once
// The street suffixes of United States addresses (street_suffixes.cpp says where they come from).

#include <string_view>

namespace datadetection {

// Whether the word, in any case, is a street suffix or one of its abbreviations ("Avenue",
// "Ave", "Av", "Loop", "Xing" ...).
bool isUsStreetSuffix(std::u16string_view word);

// Whether the word, in any case, is only an abbreviation ("Ave", "St", "Blvd"; not "Loop" or
// "Way"): one that a full stop may follow.
bool isUsStreetSuffixAbbreviation(std::u16string_view word);

// Whether the word, in any case, is a suffix that ends nothing but a street's name: the name of
// a way ("Street", "Lane", "Loop") or an abbreviation ("St", "Gdns"), which only addresses
// write; not the name of a feature of the land or a building ("Green", "Gardens", "Center").
bool namesOnlyAStreet(std::u16string_view word);

}  // namespace datadetection
