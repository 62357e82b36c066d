#pragma once
// Conversions between the JVM's records and the platform's.

#include <optional>

#include "audio/sync/wire_types.h"
#include "platform/cloudkit/cloudkit.h"

namespace tessel::sync {

// The WireRecord of a record the server sent, or none when the record breaks the rules: its
// zone is not syncZone, its name or type is invalid, it holds more than 64 encrypted keys (the
// ones skipped below count too) or more than 2,097,152 bytes of field values. Keys that are not
// valid field keys (reserved ones included) and values that are not bytes are skipped; plain
// (unencrypted) values are never read. "system" is always the archive of the record's system
// fields.
std::optional<WireRecord> wire(const cloudkit::CKRecord& record);

// The platform record to send for the identifier the sync engine asks for: the record restored
// from "system" when that archive is valid and names this identifier and the record's type,
// else a new record of that type; every field is set as an encrypted value, nothing else is.
cloudkit::CKRecord toPlatformRecord(const WireRecord& record, const cloudkit::CKRecordID& id);

}  // namespace tessel::sync
