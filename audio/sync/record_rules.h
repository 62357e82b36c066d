#pragma once
// The naming rules and limits every record meets in both directions, and the one zone that
// holds the records.
//
// Every function may be called from any thread; syncZone and syncReservedKeys are built once,
// on first use, and never change.

#include <set>
#include <string>
#include <string_view>

#include "audio/sync/wire_types.h"
#include "platform/cloudkit/cloudkit.h"

namespace tessel::sync {

// The zone "Tessel" of the signed-in user (owner CKCurrentUserDefaultName). Every record
// identifier sync builds lies in it; whatever the platform reports of any other zone is ignored.
const cloudkit::CKRecordZoneID& syncZone();

// The field keys the platform keeps for itself: "recordType", "recordID", "creationDate",
// "creatorUserRecordID", "modificationDate", "lastModifiedUserRecordID", "recordChangeTag",
// "parent", "share". Compared exactly: "RecordType" is not reserved.
const std::set<std::string, std::less<>>& syncReservedKeys();

// A record name: 1 to 80 bytes; an ASCII letter or digit first, then ASCII letters, digits,
// ".", "_" and "-". Any byte of a non-ASCII character fails.
bool validName(std::string_view name);

// A record type: 1 to 32 bytes; an ASCII letter first, then ASCII letters and digits.
bool validType(std::string_view type);

// A field key: 1 to 64 bytes; an ASCII letter first, then ASCII letters, digits and "_"; and
// not a reserved key.
bool validFieldKey(std::string_view key);

// The field limits of one record: at most 64 fields, every key valid, and at most 2,097,152
// bytes of values in all.
bool validFields(const Fields& fields);

}  // namespace tessel::sync
