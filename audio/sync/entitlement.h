#pragma once

namespace tessel::sync {

// Whether this process's signature grants the sync container: its
// "com.apple.developer.icloud-services" list holds "CloudKit" and its
// "com.apple.developer.icloud-container-identifiers" list holds "iCloud.com.quorvane.tessel".
// A value that is missing or not an array of texts counts as an empty list; false when the
// process's task cannot be had. Comparisons are exact.
bool syncEntitled();

}  // namespace tessel::sync
