/*
 * Checks record names, types and field keys against ASCII character and length rules, and holds
 * the one sync zone and the reserved key set, each built once as a function-local static.
 * validFields combines the count limit, validFieldKey (which itself consults syncReservedKeys) and
 * a running byte total.
 */
#include "audio/sync/record_rules.h"

#include "audio/sync/constants.h"

namespace tessel::sync {
namespace {

// ASCII only: every byte of a multi-byte UTF-8 character lies outside both ranges, so such a
// character fails.
bool letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

const cloudkit::CKRecordZoneID& syncZone() {
    static const cloudkit::CKRecordZoneID zone{std::string(kZoneName),
                                               std::string(cloudkit::CKCurrentUserDefaultName)};
    return zone;
}

// std::less<> lets contains take validFieldKey's string_view directly, without building a
// std::string.
const std::set<std::string, std::less<>>& syncReservedKeys() {
    static const std::set<std::string, std::less<>> keys{
        "recordType",          "recordID",         "creationDate",
        "creatorUserRecordID", "modificationDate", "lastModifiedUserRecordID",
        "recordChangeTag",     "parent",           "share"};
    return keys;
}

bool validName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    if (!letter(name[0]) && !digit(name[0])) return false;
    for (const char c : name.substr(1)) {
        if (!letter(c) && !digit(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

bool validType(std::string_view type) {
    if (type.empty() || type.size() > kMaxTypeBytes || !letter(type[0])) return false;
    for (const char c : type.substr(1)) {
        if (!letter(c) && !digit(c)) return false;
    }
    return true;
}

bool validFieldKey(std::string_view key) {
    if (key.empty() || key.size() > kMaxFieldKeyBytes || !letter(key[0])) return false;
    for (const char c : key.substr(1)) {
        if (!letter(c) && !digit(c) && c != '_') return false;
    }
    return !syncReservedKeys().contains(key);
}

// The count is checked before any key; the running total stops at the first value that takes it
// past kMaxFieldBytes, so 64 values of 32,768 bytes pass and one extra byte fails.
bool validFields(const Fields& fields) {
    if (fields.size() > kMaxFields) return false;
    std::int64_t total = 0;
    for (const auto& [key, value] : fields) {
        if (!validFieldKey(key)) return false;
        total += std::int64_t(value.size());
        if (total > kMaxFieldBytes) return false;
    }
    return true;
}

}  // namespace tessel::sync
