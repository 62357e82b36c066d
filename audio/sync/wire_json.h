#pragma once
// The JSON documents exchanged with the JVM: WireRecord, SendRequest, SavedState and WireEvent.
//
// Output is compact UTF-8 JSON; member order is not fixed; byte strings are standard Base64
// (base64.h); an absent optional member is omitted, never written as null. An encoder answers
// none when the value cannot be written as JSON (a text that is not valid UTF-8): the caller
// drops that document.
//
// Input may use any valid JSON escaping. A document is invalid as a whole when it is not a JSON
// object, when a required member is missing, null or of another JSON type, when a byte string
// is not valid Base64, or when it nests deeper than kMaxJsonDepth arrays and objects. An
// optional member may be missing or null; unknown members are ignored.
//
// Every function is pure and may be called from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "audio/sync/wire_event.h"
#include "audio/sync/wire_types.h"

namespace tessel::sync {

std::optional<WireRecord> decodeWireRecord(std::string_view json);
std::optional<SendRequest> decodeSendRequest(std::string_view json);
std::optional<SavedState> decodeSavedState(std::string_view json);

std::optional<std::string> encode(const WireRecord& record);
std::optional<std::string> encode(const SavedState& state);
std::optional<std::string> encode(const WireEvent& event);

// Whether the text nests arrays and objects (outside strings) at most `limit` deep. Counted on
// the raw text, before any parsing, so that no deep value is ever built: a JSON value's copy,
// comparison and output recurse once per level.
bool withinDepth(std::string_view json, std::size_t limit);

}  // namespace tessel::sync
