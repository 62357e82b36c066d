/*
 * Implements the record value list, record construction and the error type. Values are a vector of
 * key and value pairs searched linearly, which keeps keys in the order they were first set. An
 * Error builds its description text once, when it is constructed.
 */
#include "platform/cloudkit/cloudkit.h"

#include <algorithm>

#include "platform/cloudkit/control.h"

namespace cloudkit {

std::vector<std::string> CKRecordValues::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries) keys.push_back(entry.first);
    return keys;
}

const CKRecordValue* CKRecordValues::objectForKey(std::string_view key) const {
    for (const auto& entry : entries) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

void CKRecordValues::setObject(std::string key, CKRecordValue value) {
    for (auto& entry : entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    // Only a key not found above is appended, so setting an existing key never changes the order.
    entries.emplace_back(std::move(key), std::move(value));
}

CKRecord::CKRecord(std::string recordType, CKRecordID recordID)
    : type(std::move(recordType)), id(std::move(recordID)) {}

Error::Error(std::string domain, std::int64_t code)
    : errorDomain(std::move(domain)),
      errorCode(code),
      description(errorDomain + " error " + std::to_string(code)) {}

bool Error::isCloudKitError() const {
    return errorDomain == CKErrorDomain;
}

const Error* Error::partialError(const CKItemID& item) const {
    // The first matching entry wins. Variant equality also needs the same alternative, so a zone
    // and a record sharing a name never match each other.
    const auto found = std::find_if(partialErrorsByItemID.begin(), partialErrorsByItemID.end(),
                                    [&](const CKItemError& e) { return e.item == item; });
    return found == partialErrorsByItemID.end() ? nullptr : found->error.get();
}

namespace control {

void setSystemFields(CKRecord& record, const CKSystemFields& fields) {
    record.system = fields;
}

}  // namespace control
}  // namespace cloudkit
