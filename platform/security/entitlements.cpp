/*
 * Keeps the process's signed entitlements in one shared Signature object, guarded by a mutex,
 * which the task functions read and the control functions change. A SecTask carries no state of
 * its own, so each look-up reads the entitlements current at that moment, including for a task
 * made before a change. Task creation fails only while the failure flag set by failTaskCreation is
 * on. resetToApp brings back the default map and clears that flag; it also runs when the object is
 * first made.
 */
#include "platform/security/entitlements.h"

#include <map>

#include "base/mutex.h"
#include "platform/security/control.h"

namespace security {
namespace {

// The app's keychain access group: its bundle identifier.
constexpr const char* kAppAccessGroup = "com.quorvane.tessel";

// The entitlement map and the creation-failure flag, both read and written only under mutex_.
class Signature {
public:
    Signature() { resetToApp(); }

    // Returns a copy made under the lock, so later calls to set do not change a value already
    // handed out.
    std::optional<PlistValue> value(std::string_view entitlement) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        const auto found = entitlements_.find(entitlement);
        if (found == entitlements_.end()) return std::nullopt;
        return found->second;
    }
    void set(const std::string& entitlement, std::optional<PlistValue> value) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        // None removes the entitlement, so later look-ups answer none rather than an empty value.
        if (value) {
            entitlements_.insert_or_assign(entitlement, std::move(*value));
        } else {
            entitlements_.erase(entitlement);
        }
    }
    bool failsCreation() EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        return failCreation_;
    }
    void setFailCreation(bool fail) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        failCreation_ = fail;
    }
    // The app's own signature: the CloudKit service with its one container, and the app's
    // keychain access group.
    void resetToApp() EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        // Replaces the whole map, so entitlements a test added under other names are dropped as
        // well.
        entitlements_ = {
            {"com.apple.developer.icloud-services", control::strings({"CloudKit"})},
            {"com.apple.developer.icloud-container-identifiers",
             control::strings({"iCloud.com.quorvane.tessel"})},
            {std::string(kKeychainAccessGroups), control::strings({kAppAccessGroup})},
        };
        failCreation_ = false;
    }

private:
    tessel::Mutex mutex_;
    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, PlistValue, std::less<>> entitlements_ GUARDED_BY(mutex_);
    bool failCreation_ GUARDED_BY(mutex_) = false;
};

Signature& signature() {
    // Never destroyed, so calls made while other statics are being destroyed still find it.
    static auto* instance = new Signature;  // lives until the process ends
    return *instance;
}

}  // namespace

std::unique_ptr<SecTask> SecTaskCreateFromSelf() {
    if (signature().failsCreation()) return nullptr;
    return std::make_unique<SecTask>();
}

// The task is not read: every answer comes from the shared signature at the time of the call.
std::optional<PlistValue> SecTaskCopyValueForEntitlement(const SecTask&,
                                                         std::string_view entitlement) {
    return signature().value(entitlement);
}

namespace control {

void setEntitlement(const std::string& entitlement, std::optional<PlistValue> value) {
    signature().set(entitlement, std::move(value));
}

PlistValue strings(std::initializer_list<std::string> texts) {
    PlistArray array;
    // Each text becomes a string value, kept in the order given.
    for (const auto& text : texts) array.push_back(PlistValue{text});
    return PlistValue{std::move(array)};
}

void failTaskCreation(bool fail) {
    signature().setFailCreation(fail);
}

void setKeychainEntitled(bool entitled) {
    // Not entitled removes the entitlement entirely rather than storing an empty array.
    signature().set(std::string(kKeychainAccessGroups),
                    entitled ? std::optional(strings({kAppAccessGroup})) : std::nullopt);
}

void resetSignature() {
    signature().resetToApp();
}

}  // namespace control
}  // namespace security
