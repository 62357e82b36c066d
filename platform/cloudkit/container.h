#pragma once
// CloudKit containers, the iCloud account they see and their private database, over the
// simulated cloud of this machine (control.h scripts it).
//
// Every call that would reach the server blocks the calling thread until the simulated server
// has answered, and throws Error when it fails. With no test driving the cloud the account is
// available, signed in as one fixed user, and the private database is empty.
//
// Thread safety: every function may be called from any thread.

#include <memory>
#include <string>
#include <vector>

#include "platform/cloudkit/cloudkit.h"

namespace cloudkit {

// What the device knows of the iCloud account.
enum class CKAccountStatus : std::int64_t {
    couldNotDetermine = 0,
    available = 1,
    restricted = 2,
    noAccount = 3,
    temporarilyUnavailable = 4,
};

// A record zone as a database saves it.
struct CKRecordZone {
    CKRecordZoneID zoneID;
};

// The private database of the signed-in user.
class CKDatabase {
public:
    // Per-zone results of modifyRecordZones: a null error means the zone was saved or deleted.
    struct ZoneResult {
        CKRecordZoneID zoneID;
        std::shared_ptr<const Error> error;
    };
    struct ModifyZonesResult {
        std::vector<ZoneResult> saveResults;
        std::vector<ZoneResult> deleteResults;
    };

    // Saves and deletes the zones. Every zone gets its own result (a missing zone to delete:
    // CKErrorZoneNotFound). Throws when the request as a whole fails (no network, a scripted
    // error).
    ModifyZonesResult modifyRecordZones(const std::vector<CKRecordZone>& saving,
                                        const std::vector<CKRecordZoneID>& deleting);
};

class CKContainer {
public:
    // The container with the identifier (CKContainer(identifier:)).
    static std::shared_ptr<CKContainer> withIdentifier(std::string identifier);

    const std::string& containerIdentifier() const { return identifier; }

    // The account's status, or throws when it cannot be asked.
    CKAccountStatus accountStatus();
    // The identifier of the signed-in user's record, or throws (CKErrorNotAuthenticated when
    // nobody is signed in).
    CKRecordID fetchUserRecordID();
    // The user's private database.
    std::shared_ptr<CKDatabase> privateCloudDatabase();

    explicit CKContainer(std::string identifier);

private:
    std::string identifier;
    std::shared_ptr<CKDatabase> database;
};

}  // namespace cloudkit
