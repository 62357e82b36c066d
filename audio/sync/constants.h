#pragma once
// The fixed identifiers and the limits of cloud sync. Every record, in both directions, meets
// the limits; each is enforced where its comment says.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessel::sync {

// The CloudKit container whose private database holds the records.
inline constexpr std::string_view kContainerIdentifier = "iCloud.com.quorvane.tessel";
// The one record zone of the signed-in user that sync uses (see syncZone()).
inline constexpr std::string_view kZoneName = "Tessel";

// Record names (validName), record types (validType) and field keys (validFieldKey), in bytes.
inline constexpr std::size_t kMaxNameBytes = 80;
inline constexpr std::size_t kMaxTypeBytes = 32;
inline constexpr std::size_t kMaxFieldKeyBytes = 64;
// Fields of one record and the bytes of their values ("system" not counted): validFields, wire.
inline constexpr std::size_t kMaxFields = 64;
inline constexpr std::int64_t kMaxFieldBytes = 2'097'152;
// Summed weight of the records of one "fetched" event, unless a single record is heavier.
inline constexpr std::int64_t kMaxFetchedWeight = 4'194'304;
// Unread event bytes of one session before producers wait (SyncQueue).
inline constexpr std::int64_t kMaxUnreadBytes = 16'777'216;
// A saved state handed to the opener: 1 byte up to this; anything else is ignored.
inline constexpr std::int64_t kMaxSavedStateBytes = 8'388'608;
// A send request: 1 byte up to this; anything else is refused.
inline constexpr std::int64_t kMaxSendRequestBytes = 33'554'432;
// Nesting of any JSON document read from the JVM; deeper documents are invalid.
inline constexpr std::size_t kMaxJsonDepth = 512;

}  // namespace tessel::sync
