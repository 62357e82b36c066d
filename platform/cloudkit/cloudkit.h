#pragma once
// CloudKit's data model, as far as the sync area uses it: zone and record identifiers, records
// whose values are encrypted on the server, and the errors the framework reports.
//
// Identifiers and records are plain values: copying a record copies its values and its system
// fields. A record's system fields (its change tag and server dates) are the server's
// bookkeeping; only the server sets them (tests do so through control.h), and they travel as an
// archive (system_fields_archive.h). Errors are exceptions of type Error, thrown by the
// framework's operations and carried inside other errors as per-item errors.
//
// Thread safety: nothing here holds shared state; distinct objects may be used from distinct
// threads freely, one object needs the caller's own synchronisation when it is written.
//
// On this machine there is no server: container.h and sync_engine.h talk to a simulated one
// (control.h).

#include <compare>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/cloudkit/error_domain.h"

namespace cloudkit {

using Bytes = std::vector<std::uint8_t>;

// The owner name that stands for the signed-in user in a zone identifier.
inline constexpr std::string_view CKCurrentUserDefaultName = "__defaultOwner__";

// A record zone of a database, named by the zone's name and its owner.
struct CKRecordZoneID {
    std::string zoneName;
    std::string ownerName{CKCurrentUserDefaultName};

    friend auto operator<=>(const CKRecordZoneID&, const CKRecordZoneID&) = default;
};

// A record, named by its name inside a zone.
struct CKRecordID {
    std::string recordName;
    CKRecordZoneID zoneID;

    friend auto operator<=>(const CKRecordID&, const CKRecordID&) = default;
};

// A value a record holds under a key: bytes, a text, an integer or a floating-point number.
using CKRecordValue = std::variant<Bytes, std::string, std::int64_t, double>;

// The values of a record under their keys. Keys are listed in the order they were first set;
// setting a key again replaces its value in place. Keys are not checked here: the server keeps
// whatever a record carries.
class CKRecordValues {
public:
    // Every key that holds a value.
    std::vector<std::string> allKeys() const;
    // The value under the key, or null; the pointer is valid until the values next change.
    const CKRecordValue* objectForKey(std::string_view key) const;
    // Stores the value under the key.
    void setObject(std::string key, CKRecordValue value);

    friend bool operator==(const CKRecordValues&, const CKRecordValues&) = default;

private:
    std::vector<std::pair<std::string, CKRecordValue>> entries;
};

// The server's bookkeeping of a record. A record that never reached the server has none of it.
struct CKSystemFields {
    std::optional<std::string> recordChangeTag;
    std::optional<std::int64_t> creationDate;      // milliseconds since 1970-01-01 UTC
    std::optional<std::int64_t> modificationDate;  // milliseconds since 1970-01-01 UTC

    friend bool operator==(const CKSystemFields&, const CKSystemFields&) = default;
};

class CKRecord;
namespace control {
void setSystemFields(CKRecord& record, const CKSystemFields& fields);
}

// A record: its type, its identifier, its values (plain ones and, separately, the ones the
// server stores encrypted) and its system fields.
class CKRecord {
public:
    // A new record that the server has not seen: no values, no system fields.
    CKRecord(std::string recordType, CKRecordID recordID);

    const std::string& recordType() const { return type; }
    const CKRecordID& recordID() const { return id; }
    const CKSystemFields& systemFields() const { return system; }

    // Values the server stores in the clear.
    CKRecordValues& values() { return plain; }
    const CKRecordValues& values() const { return plain; }
    // Values the server stores encrypted.
    CKRecordValues& encryptedValues() { return encrypted; }
    const CKRecordValues& encryptedValues() const { return encrypted; }

    friend bool operator==(const CKRecord&, const CKRecord&) = default;

private:
    friend void control::setSystemFields(CKRecord&, const CKSystemFields&);
    // Only the archive restores system fields (see system_fields_archive.h).
    friend std::optional<CKRecord> unarchiveSystemFields(const std::uint8_t*, std::size_t);

    std::string type;
    CKRecordID id;
    CKRecordValues plain;
    CKRecordValues encrypted;
    CKSystemFields system;
};

// Why a zone was deleted, as fetched database changes report it.
enum class CKDatabaseDeletionReason { deleted, purged, encryptedDataReset };

// The codes of errors in CKErrorDomain that the sync area tells apart.
enum CKErrorCode : std::int64_t {
    CKErrorInternalError = 1,
    CKErrorPartialFailure = 2,
    CKErrorNetworkUnavailable = 3,
    CKErrorNetworkFailure = 4,
    CKErrorServiceUnavailable = 6,
    CKErrorRequestRateLimited = 7,
    CKErrorNotAuthenticated = 9,
    CKErrorUnknownItem = 11,
    CKErrorServerRecordChanged = 14,
    CKErrorOperationCancelled = 20,
    CKErrorZoneBusy = 23,
    CKErrorQuotaExceeded = 25,
    CKErrorZoneNotFound = 26,
    CKErrorLimitExceeded = 27,
    CKErrorAccountTemporarilyUnavailable = 36,
};

// What a per-item error belongs to: a record or a zone.
using CKItemID = std::variant<CKRecordID, CKRecordZoneID>;

class Error;

// One item's error inside a partial failure.
struct CKItemError {
    CKItemID item;
    std::shared_ptr<const Error> error;
};

// An error as the platform reports it: a domain and a code. Errors of CloudKit have the domain
// CKErrorDomain; the framework also passes on errors of other domains unchanged. A "server
// record changed" error may carry the server's current record; a partial failure carries the
// errors of the single items, in the order the server listed them.
class Error : public std::exception {
public:
    Error(std::string domain, std::int64_t code);
    // An error of CKErrorDomain.
    explicit Error(CKErrorCode code) : Error(CKErrorDomain, code) {}

    const std::string& domain() const { return errorDomain; }
    std::int64_t code() const { return errorCode; }
    // "<domain> error <code>".
    const char* what() const noexcept override { return description.c_str(); }

    // Whether the domain is CKErrorDomain.
    bool isCloudKitError() const;

    // The server's record, for CKErrorServerRecordChanged; null when the server sent none.
    std::shared_ptr<const CKRecord> serverRecord;
    // The errors of the single items, for CKErrorPartialFailure.
    std::vector<CKItemError> partialErrorsByItemID;
    // The error recorded for the item, or null.
    const Error* partialError(const CKItemID& item) const;

private:
    std::string errorDomain;
    std::int64_t errorCode;
    std::string description;
};

}  // namespace cloudkit
