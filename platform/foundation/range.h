#pragma once
// Foundation's range of a string or array: where it starts and how many elements it spans. Text
// ranges count UTF-16 code units, the unit in which the platform's strings are indexed.

#include <cstdint>
#include <limits>

namespace foundation {

// The location of a range that was not found (NSIntegerMax, as on the platform).
inline constexpr std::int64_t NSNotFound = std::numeric_limits<std::int64_t>::max();

struct NSRange {
    std::int64_t location = NSNotFound;
    std::int64_t length = 0;

    std::int64_t end() const { return location + length; }
    friend bool operator==(const NSRange&, const NSRange&) = default;
};

}  // namespace foundation
