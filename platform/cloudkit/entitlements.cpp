/*
 * Keeps one process-wide table of entitlements and one flag, both guarded by a single mutex. The
 * two SecTask calls read them, and the control functions rewrite them. The table starts as the
 * app's signature, and reset returns it there. Each look-up takes the lock and reads the table as
 * it is at that moment, so a task made earlier still sees later changes.
 */
#include "platform/cloudkit/entitlements.h"

#include <map>
#include <mutex>

#include "platform/cloudkit/control.h"

namespace cloudkit {
namespace {

// std::less<> lets the table be searched with a string_view without building a string. The one
// lock covers both the table and the flag.
struct Signature {
    std::mutex lock;
    std::map<std::string, PlistValue, std::less<>> entitlements;
    bool failCreation = false;
};

// The app's own signature: the CloudKit service and its one container.
std::map<std::string, PlistValue, std::less<>> appEntitlements() {
    return {
        {"com.apple.developer.icloud-services", control::strings({"CloudKit"})},
        {"com.apple.developer.icloud-container-identifiers",
         control::strings({"iCloud.com.quorvane.tessel"})},
    };
}

Signature& signature() {
    // Made once, on first use, under the language's guarantee for static initialization, and never
    // deleted.
    static Signature* instance = [] {
        auto* s = new Signature;  // lives until the process ends
        s->entitlements = appEntitlements();
        return s;
    }();
    return *instance;
}

}  // namespace

std::unique_ptr<SecTask> SecTaskCreateFromSelf() {
    auto& s = signature();
    std::lock_guard guard(s.lock);
    // Set by failTaskCreation. It makes the platform look unable to make a task.
    if (s.failCreation) return nullptr;
    return std::make_unique<SecTask>();
}

std::optional<PlistValue> SecTaskCopyValueForEntitlement(const SecTask&,
                                                         std::string_view entitlement) {
    auto& s = signature();
    std::lock_guard guard(s.lock);
    const auto found = s.entitlements.find(entitlement);
    if (found == s.entitlements.end()) return std::nullopt;
    return found->second;
}

namespace control {

void setEntitlement(const std::string& entitlement, std::optional<PlistValue> value) {
    auto& s = signature();
    std::lock_guard guard(s.lock);
    if (value) {
        s.entitlements.insert_or_assign(entitlement, std::move(*value));
    } else {
        s.entitlements.erase(entitlement);
    }
}

// Builds a plist array of texts, the shape both default entitlements use.
PlistValue strings(std::initializer_list<std::string> texts) {
    PlistArray array;
    for (const auto& text : texts) array.push_back(PlistValue{text});
    return PlistValue{std::move(array)};
}

void failTaskCreation(bool fail) {
    auto& s = signature();
    std::lock_guard guard(s.lock);
    s.failCreation = fail;
}

void reset() {
    auto& s = signature();
    std::lock_guard guard(s.lock);
    s.entitlements = appEntitlements();
    s.failCreation = false;
}

}  // namespace control
}  // namespace cloudkit
