#pragma once
// Test access to the unified log's stand-in. Deliverables never include this header.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/foundation/log.h"

namespace foundation::logcontrol {

struct Entry {
    std::string subsystem;
    std::string category;
    OSLogType type;
    std::string format;   // always "%s" for the engine's entries
    std::string message;  // the formatted entry
};

// The entries written since the last clear(), oldest first. The store keeps the most recent
// `capacity` entries.
std::vector<Entry> entries();
constexpr std::size_t capacity = 4096;

// Forgets every entry.
void clear();

// Enables or disables a type of entry for every logger (all types are enabled at first).
void setEnabled(OSLogType type, bool enabled);

}  // namespace foundation::logcontrol
