#pragma once
// Random (version 4) UUIDs, as Foundation's UUID makes them. Thread-safe.

#include <array>
#include <cstdint>
#include <string>

namespace foundation {

class UUID {
public:
    // A new random UUID.
    UUID();
    // The canonical text form, upper-case hexadecimal in 8-4-4-4-12 groups.
    std::string uuidString() const;

    bool operator==(const UUID&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_;
};

}  // namespace foundation
