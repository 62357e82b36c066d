#pragma once
// How the platform's errors read as outcome words and whether they mean "offline".

#include <exception>

#include "audio/sync/wire_event.h"
#include "platform/cloudkit/cloudkit.h"

namespace tessel::sync {

// By the code of a CloudKit error: 3, 4, 6, 7 and 23 give network, 9 and 36 account, 25 quota,
// every other code failed. An error of another domain, or anything else thrown, gives failed.
Outcome outcome(const cloudkit::Error& error);
Outcome outcome(const std::exception_ptr& error);

// True only for CloudKit errors with code 3, 4, 6 or 7 (a busy zone, 23, is not offline).
bool offline(const cloudkit::Error& error);
bool offline(const std::exception_ptr& error);

}  // namespace tessel::sync
