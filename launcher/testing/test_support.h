#pragma once
// Helpers shared by the launcher's C++ tests.

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/c_interface.h"

namespace tessel::launcher::test {

inline std::vector<std::string> texts(const StringList& list) {
    return std::vector<std::string>(list.items, list.items + list.count);
}

// Whether every byte of `record` is zero.
template <typename Record>
bool zeroed(const Record& record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

}  // namespace tessel::launcher::test
