#pragma once
// The signed entitlements of this process, as the Security framework's task API reads them
// (SecTaskCreateFromSelf, SecTaskCopyValueForEntitlement). The sync area asks whether the
// signature grants the iCloud container; the keychain stand-in asks whether it grants a keychain
// access group, without which the data-protection keychain answers errSecMissingEntitlement.
//
// An entitlement's value is a property-list value: a boolean, a text or an array of values.
// By default the process is signed as the app is: "com.apple.developer.icloud-services" holds
// ["CloudKit"], "com.apple.developer.icloud-container-identifiers" holds
// ["iCloud.com.quorvane.tessel"] and "keychain-access-groups" holds ["com.quorvane.tessel"];
// nothing else is set. Tests change the signature through control.h.
//
// Thread safety: every function may be called from any thread; a task reads the entitlements
// current at the time of the look-up.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace security {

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

// The entitlement that lists the keychain access groups of the signature.
inline constexpr std::string_view kKeychainAccessGroups = "keychain-access-groups";

// The task of the calling process, or null when the platform cannot make one.
std::unique_ptr<SecTask> SecTaskCreateFromSelf();

// The value of the entitlement, or none when the signature does not hold it.
std::optional<PlistValue> SecTaskCopyValueForEntitlement(const SecTask& task,
                                                         std::string_view entitlement);

}  // namespace security
