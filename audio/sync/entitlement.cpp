/*
 * Checks the process's own signature for sync. texts reads an entitlement as a list of strings,
 * contains looks for an exact entry, and syncEntitled requires "CloudKit" among the services and
 * the container identifier among the containers.
 */
#include "audio/sync/entitlement.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "audio/sync/constants.h"
#include "platform/security/entitlements.h"

namespace tessel::sync {
namespace {

// The entitlement as a list of texts; empty when missing or of any other shape.
std::vector<std::string> texts(const security::SecTask& task, std::string_view entitlement) {
    const auto value = security::SecTaskCopyValueForEntitlement(task, entitlement);
    // A missing value, or one that is not an array, yields an empty list.
    const auto* array = value ? std::get_if<security::PlistArray>(&value->value) : nullptr;
    if (array == nullptr) return {};
    std::vector<std::string> list;
    for (const auto& item : *array) {
        const auto* text = std::get_if<std::string>(&item.value);
        // A single non-text entry empties the whole list instead of being skipped, so a list
        // holding a boolean and "CloudKit" lacks CloudKit.
        if (text == nullptr) return {};
        list.push_back(*text);
    }
    return list;
}

bool contains(const std::vector<std::string>& list, std::string_view wanted) {
    return std::find(list.begin(), list.end(), wanted) != list.end();
}

}  // namespace

bool syncEntitled() {
    const auto task = security::SecTaskCreateFromSelf();
    if (!task) return false;
    // The services check runs first; when it fails, the containers entitlement is never read.
    if (!contains(texts(*task, "com.apple.developer.icloud-services"), "CloudKit")) return false;
    return contains(texts(*task, "com.apple.developer.icloud-container-identifiers"),
                    kContainerIdentifier);
}

}  // namespace tessel::sync
