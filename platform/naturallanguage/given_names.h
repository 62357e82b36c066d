#pragma once
// The given- and family-name lists of the name rules (given_names.cpp says where they come from).

#include <cstddef>
#include <string_view>

namespace naturallanguage {

// Given names that are no ordinary words, and those that are (or name a place: "Grace",
// "Victoria"), which count only before a family name.
extern const std::u16string_view kGivenNames[];
extern const std::size_t kGivenNamesCount;
extern const std::u16string_view kWordGivenNames[];
extern const std::size_t kWordGivenNamesCount;
extern const std::u16string_view kFamilyNames[];
extern const std::size_t kFamilyNamesCount;
// The most common US surnames that are no given name in English use ("Smith", "Johnson").
extern const std::u16string_view kSurnamesOnly[];
extern const std::size_t kSurnamesOnlyCount;

}  // namespace naturallanguage
