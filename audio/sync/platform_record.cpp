/*
 * Converts between the sync engine's CKRecord and the WireRecord. wire checks zone, name, type,
 * key count and value bytes, keeps only valid byte-valued encrypted fields, and archives the
 * system fields. toPlatformRecord goes the other way and reuses that archive only when it matches
 * the requested identifier and type.
 */
#include "audio/sync/platform_record.h"

#include <variant>

#include "audio/sync/constants.h"
#include "audio/sync/record_rules.h"
#include "platform/cloudkit/system_fields_archive.h"

namespace tessel::sync {

std::optional<WireRecord> wire(const cloudkit::CKRecord& record) {
    const auto& id = record.recordID();
    if (id.zoneID != syncZone() || !validName(id.recordName) || !validType(record.recordType())) {
        return std::nullopt;
    }
    const auto& values = record.encryptedValues();
    const auto keys = values.allKeys();
    // The limit applies to all encrypted keys before filtering, so invalid keys still count toward
    // 64.
    if (keys.size() > kMaxFields) return std::nullopt;
    WireRecord out;
    std::int64_t total = 0;
    for (const auto& key : keys) {
        if (!validFieldKey(key)) continue;
        const auto* value = values.objectForKey(key);
        const auto* bytes = value ? std::get_if<Bytes>(value) : nullptr;
        if (bytes == nullptr) continue;
        total += std::int64_t(bytes->size());
        // The running sum is checked after each value: two values of 1,048,576 bytes reach exactly
        // 2,097,152 and pass, while one more byte drops the record.
        if (total > kMaxFieldBytes) return std::nullopt;
        out.fields.emplace(key, *bytes);
    }
    // Name, type and system are filled in only once every check has passed.
    out.name = id.recordName;
    out.type = record.recordType();
    out.system = cloudkit::archiveSystemFields(record);
    return out;
}

cloudkit::CKRecord toPlatformRecord(const WireRecord& record, const cloudkit::CKRecordID& id) {
    std::optional<cloudkit::CKRecord> restored;
    if (record.system) {
        restored = cloudkit::unarchiveSystemFields(record.system->data(), record.system->size());
        // An archive that does not unarchive, or names another record, zone or type, is discarded,
        // and a fresh record is built instead.
        if (restored && (restored->recordID() != id || restored->recordType() != record.type)) {
            restored.reset();
        }
    }
    cloudkit::CKRecord out = restored ? std::move(*restored) : cloudkit::CKRecord(record.type, id);
    for (const auto& [key, value] : record.fields) out.encryptedValues().setObject(key, value);
    return out;
}

}  // namespace tessel::sync
