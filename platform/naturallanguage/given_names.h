#pragma once
// The given- and family-name lists of the name rules (make_given_names.py says where they come
// from). Each is a text file of names/, one name a line, that the build compiles in.

#include <string_view>
#include <vector>

namespace naturallanguage {

// Given names that are no ordinary words, and those that are (or name a place: "Grace",
// "Victoria"), which count only before a family name.
extern const std::u16string_view kGivenNames;
extern const std::u16string_view kWordGivenNames;
extern const std::u16string_view kFamilyNames;
// The most common US surnames that are no given name in English use ("Smith", "Johnson").
extern const std::u16string_view kSurnamesOnly;

// The ordinary English words, in lower case (Debian's American and British word lists, compiled
// in from the packages the build machine has).
extern const std::u16string_view kOrdinaryWords;

// The names of one of those lists.
std::vector<std::u16string_view> namesIn(std::u16string_view list);

}  // namespace naturallanguage
