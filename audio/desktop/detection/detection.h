#pragma once
// Sensitive-text detection: where a text holds phone numbers, postal addresses and, on
// request, personal names, as a JSON array of ranges in UTF-16 code units (the unit in which
// the JVM indexes its strings). Each call builds its own detector and tagger and keeps no
// state, so any thread may call at any time.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessel::detection {

inline constexpr std::string_view kPhone = "PHONE";
inline constexpr std::string_view kAddress = "ADDRESS";
inline constexpr std::string_view kName = "NAME";

// Adds {"start", "end", "kind"} to the findings array, unless the location is NSNotFound (or
// negative) or the length is 0 or less.
void detectAppend(nlohmann::json& findings, std::int64_t location, std::int64_t length,
                  std::string_view kind);

// The findings in the count UTF-16 code units as compact JSON, NUL-terminated in memory from
// malloc: first the data detector's phone numbers and addresses in its order, then, when names
// is not 0, the personal names in text order; findings may overlap. "[]" for none. NULL when
// the count is negative, when units is null and count positive, or when the text cannot be
// made. Lone surrogates and NULs are part of the text like any other unit.
char* nbDetectScan(const std::uint16_t* units, std::int32_t count, std::int32_t names);

}  // namespace tessel::detection
