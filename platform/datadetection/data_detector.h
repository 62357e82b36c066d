#pragma once
// The platform's data detector as the detection area uses it: find phone numbers and postal
// addresses in a text and report each with its range in UTF-16 code units.
//
// On this machine phone numbers are found by libphonenumber and postal addresses by a small
// rule-based reader of English and Portuguese address lines (postal_addresses.h says which
// forms). Only these two types are supported; a detector for any other type cannot be made.
//
// Thread safety: a detector is immutable once made; any number of threads may create detectors
// and enumerate with them at the same time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/range.h"

namespace datadetection {

using foundation::NSRange;

using NSTextCheckingType = std::uint64_t;
inline constexpr NSTextCheckingType NSTextCheckingTypeAddress = 1ull << 4;
inline constexpr NSTextCheckingType NSTextCheckingTypePhoneNumber = 1ull << 11;

using NSMatchingOptions = std::uint64_t;

// One match: what was found and where.
struct NSTextCheckingResult {
    NSTextCheckingType resultType = 0;
    NSRange range;
};

class NSDataDetector {
public:
    NSDataDetector(const NSDataDetector&) = delete;
    NSDataDetector& operator=(const NSDataDetector&) = delete;

    // A detector for the checking types. Null, with a description in *error when error is not
    // null, when types names no type or a type other than addresses and phone numbers.
    static std::unique_ptr<NSDataDetector> dataDetectorWithTypes(NSTextCheckingType types,
                                                                 std::string* error);

    NSTextCheckingType checkingTypes() const { return types_; }

    // Calls block for every match that lies within range of text, in text order (a match that
    // starts earlier first; of two that start together, the longer first), until block sets
    // *stop. Matches of different types may overlap. A range that reaches outside the text is
    // clipped to it. Phone numbers without an international prefix are read in the user's region
    // (currentRegion()).
    void enumerateMatchesInString(
        std::u16string_view text, NSMatchingOptions options, NSRange range,
        const std::function<void(const NSTextCheckingResult& match, bool* stop)>& block) const;

private:
    explicit NSDataDetector(NSTextCheckingType types) : types_(types) {}
    NSTextCheckingType types_;
};

// The user's region as a two-letter code: the country of the process's locale as ICU's default
// locale reports it (it follows LC_ALL, LC_MESSAGES and LANG), or "US" when the locale names no
// country. Tests may set it through control.h.
std::string currentRegion();

}  // namespace datadetection
