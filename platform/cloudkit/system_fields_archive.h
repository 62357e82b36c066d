#pragma once
// The archive of a record's system fields: what a keyed archiver that requires secure coding
// makes of a record's encodeSystemFields, and what a record created from a keyed unarchiver
// over those bytes holds. It carries the record's type, its identifier and its system fields,
// never its values.
//
// Format, version 1 (all integers little-endian):
//   magic     4 bytes "TCKS"
//   version   1 byte, 1
//   text      record type, record name, zone name, zone owner name
//   optional  text: record change tag
//   optional  int64: creation date, then modification date (milliseconds since 1970 UTC)
// where a text is a uint32 byte count followed by that many bytes of well-formed UTF-8, and an
// optional is one byte, 0 (absent, nothing follows) or 1 (the value follows). Nothing may
// follow the last field. The encoding is canonical: unarchiving accepts exactly the bytes that
// archiving produces, so archive(unarchive(b)) == b whenever unarchiving succeeds.
//
// Archives arrive from outside (the JVM stores and returns them): unarchiving reads only inside
// the given bytes, never trusts a count beyond them, and answers none for anything that is not
// a well-formed version 1 archive.
//
// Thread safety: both functions are pure.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/cloudkit/cloudkit.h"

namespace cloudkit {

// The archive of the record's type, identifier and system fields.
Bytes archiveSystemFields(const CKRecord& record);

// A record with the archived type, identifier and system fields and no values, or none when
// the bytes are not a valid archive.
std::optional<CKRecord> unarchiveSystemFields(const std::uint8_t* data, std::size_t size);

}  // namespace cloudkit
