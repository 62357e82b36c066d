#pragma once
// How long a national number the phone-number parser can make of digits written for a region,
// read from libphonenumber's own data, so that the scan can pass over digits that can never be a
// valid number of the region without asking the library to parse them.

#include <unicode/regex.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace datadetection {

// What the parser makes of a text with no plus sign before its first digit, no letter and no
// '#' or '~' (which could mark an extension): all its decimal digits in order. From those it
// strips the region's international prefix and a country code; or else the region's country
// code and national prefix, and the national prefix once more, where rewriting a national
// prefix may add a few digits of its own. Without an international prefix, the number is one
// of the region's country code, valid only at a length that code allows.
struct DomesticDigits {
    static constexpr std::size_t kLongest = 17;  // the longest national number

    std::unique_ptr<icu::RegexPattern> internationalPrefix;
    std::size_t shrink = 0;                     // at most this many digits stripped
    std::size_t grow = 0;                       // at most this many digits added
    std::array<bool, kLongest + 1> possible{};  // the lengths of the country code's numbers

    // Whether no allowed length lies within what stripping and rewriting can make of `digits`
    // digits written without an international prefix.
    bool neverValid(std::size_t digits) const;
};

// The region's digits, or null when the library has no data for it or its national prefix
// cannot be bounded; then only the parser can tell.
const DomesticDigits* domesticDigitsOf(const std::string& region);

}  // namespace datadetection
