#pragma once
// Test control of the CloudKit stand-in. Deliverables never include this header.
//
// Every function is thread-safe; changes are seen by the next look-up.

#include <initializer_list>
#include <optional>
#include <string>

#include "platform/cloudkit/cloudkit.h"
#include "platform/cloudkit/entitlements.h"

namespace cloudkit::control {

// Gives the record the system fields the server would have stamped on it.
void setSystemFields(CKRecord& record, const CKSystemFields& fields);

// Signs the process with the entitlement's value, or removes it for none.
void setEntitlement(const std::string& entitlement, std::optional<PlistValue> value);

// An array of texts, the usual shape of an entitlement's value.
PlistValue strings(std::initializer_list<std::string> texts);

// From now on SecTaskCreateFromSelf fails (true) or works (false).
void failTaskCreation(bool fail);

// Back to the signature of the app (see entitlements.h) and a working task creation.
void reset();

}  // namespace cloudkit::control
