#pragma once
// Test control of the CloudKit stand-in. Deliverables never include this header.
//
// Every function is thread-safe; changes are seen by the next look-up.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cloudkit/cloudkit.h"
#include "platform/cloudkit/container.h"

namespace cloudkit::control {

// Gives the record the system fields the server would have stamped on it.
void setSystemFields(CKRecord& record, const CKSystemFields& fields);

// ---- The simulated cloud -----------------------------------------------------------------------
// One server per process, shared by every container and engine.

// Back to an empty server, an available account signed in as kDefaultUser, no faults, no
// limits, open gates and the default page size.
void resetCloud();
inline constexpr std::string_view kDefaultUser = "_defaultUser";

// Keeps the server in the SQLite file at the path from now on (created when missing), so that
// processes using the same file sync through one server; none: back to an empty server in
// memory. Throws when the file cannot be opened.
void useServerFile(std::optional<std::string> path);

// The account: its status, and who is signed in (none: nobody, fetchUserRecordID fails with
// CKErrorNotAuthenticated).
void setAccountStatus(CKAccountStatus status);
void setUserRecordName(std::optional<std::string> name);
// Changes who is signed in and tells every engine (sign-in, sign-out, switch of accounts).
void signIn(const std::string& name);
void signOut();
void switchAccount(const std::string& name);

// The calls a test can fail or hold.
enum class Operation {
    accountStatus,
    fetchUserRecordID,
    modifyRecordZones,
    fetchChanges,
    sendChanges
};
// Every call that reaches the server fails with this CloudKit code until cleared (none).
void setNetworkDown(std::optional<std::int64_t> code);
// The next call of the operation fails with the error (once).
void failNext(Operation operation, const Error& error);
// Saves of the record (by name) fail with the code until cleared (none).
void failRecord(const std::string& recordName, std::optional<std::int64_t> code);

// A gate that holds every call of one operation at its start until it is opened (or the
// engine's operations are cancelled). Opens when destroyed.
class Gate {
public:
    explicit Gate(Operation operation);
    ~Gate();
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    // Waits until `count` calls are held.
    void waitUntilHeld(int count = 1);
    void open();

private:
    Operation operation;
};

// Server limits: the bytes all records may take (CKErrorQuotaExceeded beyond), and the bytes of
// record values one send request may carry (every save of a larger batch fails with
// CKErrorLimitExceeded). 0: no limit.
void setQuota(std::int64_t bytes);
void setRequestLimit(std::int64_t bytes);
// Changes per page of a fetch (at least 1).
void setFetchPageSize(int changes);

// The server's side, as another device would change it.
void serverSaveZone(const CKRecordZoneID& zone);
void serverDeleteZone(const CKRecordZoneID& zone, CKDatabaseDeletionReason reason);
// Stores the record (the zone is created when missing) with a fresh change tag; returns it.
CKRecord serverSave(CKRecord record);
void serverDelete(const CKRecordID& id);
std::optional<CKRecord> serverRecord(const CKRecordID& id);
std::vector<CKRecordID> serverRecordIDs(const CKRecordZoneID& zone);
bool serverHasZone(const CKRecordZoneID& zone);

// The engines alive now.
int liveEngines();

}  // namespace cloudkit::control
