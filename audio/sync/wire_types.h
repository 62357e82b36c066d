#pragma once
// The records, requests and saved state exchanged with the JVM as JSON (wire_json.h).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cloudkit/cloudkit.h"

namespace tessel::sync {

using Bytes = cloudkit::Bytes;
// Field values under their keys; on the server every field is an encrypted value.
using Fields = std::map<std::string, Bytes>;

// A record as the JVM sees it: a name in the sync zone, a type, opaque field values and the
// archive of the record's system fields as the server last reported them.
struct WireRecord {
    std::string name;
    std::string type;
    Fields fields;
    std::optional<Bytes> system;

    friend bool operator==(const WireRecord&, const WireRecord&) = default;
};

// The bytes of all field values plus those of "system".
std::int64_t weight(const WireRecord& record);

// What the JVM asks a send to do: records to create or overwrite, names to delete.
struct SendRequest {
    std::vector<WireRecord> records;
    std::vector<std::string> deletes;

    friend bool operator==(const SendRequest&, const SendRequest&) = default;
};

// The state a session hands to the JVM to keep and gets back when it opens again.
struct SavedState {
    // The sync engine's own state in the JSON form the platform gives it; opaque here and
    // handed back unchanged. None when there is none.
    std::optional<nlohmann::json> engine;
    // Whether the sync zone is known to exist on the server.
    bool zone = false;

    friend bool operator==(const SavedState&, const SavedState&) = default;
};

}  // namespace tessel::sync
