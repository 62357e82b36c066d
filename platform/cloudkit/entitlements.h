#pragma once
// The signed entitlements of this process, as the Security framework's task API reads them
// (SecTaskCreateFromSelf, SecTaskCopyValueForEntitlement). Only the sync area asks, to learn
// whether the signature grants the iCloud container, so the look-up lives with CloudKit here.
//
// An entitlement's value is a property-list value: a boolean, a text or an array of values.
// By default the process is signed as the app is: "com.apple.developer.icloud-services" holds
// ["CloudKit"] and "com.apple.developer.icloud-container-identifiers" holds
// ["iCloud.com.quorvane.tessel"]; nothing else is set. Tests change the signature through
// control.h.
//
// Thread safety: every function may be called from any thread; a task reads the entitlements
// current at the time of the look-up.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cloudkit {

struct PlistValue;
using PlistArray = std::vector<PlistValue>;

struct PlistValue {
    std::variant<bool, std::string, PlistArray> value;

    friend bool operator==(const PlistValue&, const PlistValue&) = default;
};

// The code-signing view of one process.
class SecTask {
public:
    SecTask() = default;
    SecTask(const SecTask&) = delete;
    SecTask& operator=(const SecTask&) = delete;
};

// The task of the calling process, or null when the platform cannot make one.
std::unique_ptr<SecTask> SecTaskCreateFromSelf();

// The value of the entitlement, or none when the signature does not hold it.
std::optional<PlistValue> SecTaskCopyValueForEntitlement(const SecTask& task,
                                                         std::string_view entitlement);

}  // namespace cloudkit
