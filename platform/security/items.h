#pragma once
// Keychain items: the Security framework's item calls (SecItemAdd, SecItemUpdate,
// SecItemCopyMatching, SecItemDelete) over attribute queries, as the keychain area uses them for
// generic passwords.
//
// Items of class key are the keys of keys.h; they live in this stand-in's memory only.
//
// There are two keychains. The data-protection keychain (a query with
// useDataProtectionKeychain) answers errSecMissingEntitlement unless the process's signature
// lists a keychain access group (entitlements.h); the legacy keychain, used by every other
// query, asks for nothing. An item's primary attributes are its class, keychain, service,
// account and synchronisable flag: two items never share them. A query that leaves service or
// account out matches every value; one that leaves the synchronisable flag out matches only
// items that do not synchronise, as the platform does.
//
// On this machine the items live in the Secret Service of the desktop session (over D-Bus, the
// values encrypted on the bus). When none is reachable every call answers errSecNotAvailable at
// once. A call waits for a slow service up to its bound (4.5 s; an ItemOperation's calls share
// one), then answers errSecNotAvailable, so no keychain function takes 5 s; only while a service
// that let a request run out has answered nothing since does a call give up within a quarter
// second. Where the service would have to prompt (a locked collection, a keyring still to be
// created, a deletion to confirm) the call answers errSecInteractionNotAllowed instead. Nothing
// here ever prompts or waits on the user. Where the service holds several items with the same
// primary attributes (another program added one), a look-up reads the one changed last and an
// update changes them all; an item removed by another program between the search and its use
// counts as missing. A value of 64 MiB or more cannot cross the bus: storing it answers
// errSecDataTooLarge before anything is sent. Tests replace the Secret Service by an in-memory
// keychain through control.h.
//
// Values are secrets: they are never logged, and every copy this stand-in makes is wiped before
// it is freed (Data).
//
// Thread safety: every call may be made from any thread, concurrently; each call is atomic only
// as far as the store behind it is (the Secret Service gives no transactions).

#include <memory>
#include <optional>
#include <string>

#include "platform/localauthentication/local_authentication.h"
#include "platform/security/data.h"
#include "platform/security/status.h"

namespace security {

// kSecClass.
enum class ItemClass { genericPassword, key };

// kSecAttrKeyType, kSecAttrKeyClass, kSecAttrTokenID (only what the system uses).
enum class KeyType { ecSECPrimeRandom };
enum class KeyClass { publicKey, privateKey };
enum class TokenID { secureEnclave };

class SecKey;  // keys.h

// kSecAttrAccessible: when an item may be read (only the classes the system uses).
enum class Accessibility {
    afterFirstUnlockThisDeviceOnly,  // kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly
    whenUnlockedThisDeviceOnly,      // kSecAttrAccessibleWhenUnlockedThisDeviceOnly
};

// kSecMatchLimit.
enum class MatchLimit { one, all };

// An attribute dictionary: the query of a call, or the attributes of an item to add.
struct Query {
    ItemClass secClass = ItemClass::genericPassword;  // kSecClass
    std::optional<std::string> service;               // kSecAttrService
    std::optional<std::string> account;               // kSecAttrAccount
    std::optional<bool> synchronizable;               // kSecAttrSynchronizable
    bool useDataProtectionKeychain = false;           // kSecUseDataProtectionKeychain
    std::optional<Accessibility> accessible;          // kSecAttrAccessible
    std::optional<Data> valueData;                    // kSecValueData
    bool returnData = false;                          // kSecReturnData
    MatchLimit matchLimit = MatchLimit::one;          // kSecMatchLimit
    // Keys (class key only).
    std::optional<KeyType> keyType;      // kSecAttrKeyType
    std::optional<Data> applicationTag;  // kSecAttrApplicationTag
    std::optional<KeyClass> keyClass;    // kSecAttrKeyClass
    bool returnRef = false;              // kSecReturnRef
    // kSecUseAuthenticationContext: the context whose reason a later prompt for the found key
    // shows; read at the look-up.
    const localauthentication::LAContext* authenticationContext = nullptr;
};

// The attributes SecItemUpdate changes.
struct ItemUpdate {
    std::optional<Data> valueData;  // kSecValueData
};

// What SecItemCopyMatching hands back.
struct ItemResult {
    std::optional<Data> data;     // with returnData: the value of the (first) match
    std::shared_ptr<SecKey> key;  // with returnRef: the (first) matching key
};

// Adds an item with the attributes (service and account absent count as empty texts; the
// synchronisable flag absent as false). errSecDuplicateItem when an item with the same primary
// attributes exists; errSecParam without a value.
OSStatus SecItemAdd(const Query& attributes);

// Changes every item matching the query to the given attributes; their other attributes stay.
// errSecItemNotFound when nothing matches.
OSStatus SecItemUpdate(const Query& query, const ItemUpdate& attributesToUpdate);

// Looks up the first item matching the query. With returnData, *result (when not null) receives
// its value; without, the call only tells whether one exists. errSecItemNotFound when nothing
// matches; *result is left alone on every failure.
OSStatus SecItemCopyMatching(const Query& query, ItemResult* result);

// Deletes every item matching the query. errSecItemNotFound when nothing matches.
OSStatus SecItemDelete(const Query& query);

// One operation on one item (the calls a keychain function makes for a service and an account):
// while it lives, the item calls of this thread share one deadline, 4.5 s from its
// making, and every other operation on the same service and account in this process waits for
// it to end (up to its own deadline; one that waited that long has its calls answer
// errSecNotAvailable). An operation made while this thread already has one joins that one. The
// Secret Service gives neither deadlines nor transactions, so the stand-in keeps both here.
class ItemOperation {
public:
    ItemOperation(const std::string& service, const std::string& account);
    ~ItemOperation();
    ItemOperation(const ItemOperation&) = delete;
    ItemOperation& operator=(const ItemOperation&) = delete;

    struct State;

private:
    std::unique_ptr<State> state_;  // null when joined to an outer operation
};

}  // namespace security
