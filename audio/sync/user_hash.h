#pragma once
#include <string>

#include "platform/cloudkit/cloudkit.h"

namespace tessel::sync {

// The digest that names the iCloud user to the JVM without revealing the user's identifier:
// the first 16 bytes of the SHA-256 of the UTF-8 record name of the user's record identifier,
// as 32 lower-case hexadecimal digits.
std::string userHash(const cloudkit::CKRecordID& user);

}  // namespace tessel::sync
