#pragma once
// Where the keychain items live: the interface behind the SecItem calls, with the two stores of
// this stand-in (the Secret Service of the session, an in-memory keychain for tests). Internal
// to the stand-in: the system's code calls items.h only.
//
// Thread safety: every operation may be called from any thread, concurrently.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/security/items.h"

namespace security {

enum class Keychain { dataProtection, legacy };

// The attributes an operation matches on. Fields left empty match every value; accessible is
// never part of an item's identity.
struct ItemMatch {
    Keychain keychain = Keychain::legacy;
    std::optional<std::string> service;
    std::optional<std::string> account;
    bool synchronizable = false;
    std::optional<Accessibility> accessible;
};

// Whether two matches name the same item: keychain, service, account and synchronisable flag.
bool sameItem(const ItemMatch& a, const ItemMatch& b);

// How long the requests of one operation may take together, connecting included: a keychain
// function makes all its calls within this, which leaves room for its own work inside 5 s.
inline constexpr std::chrono::milliseconds kOperationBound{4500};

// What the store calls of one operation share (an ItemOperation's, else a single call's).
struct OperationContext {
    std::chrono::steady_clock::time_point deadline;
    // An item a search of this operation found absent, so that the add that follows an update
    // which found nothing need not search again; any other call forgets it.
    std::optional<ItemMatch> absent;
};

class ItemStore {
public:
    ItemStore() = default;
    ItemStore(const ItemStore&) = delete;
    ItemStore& operator=(const ItemStore&) = delete;
    virtual ~ItemStore() = default;

    // Every operation makes its requests by the context's deadline (errSecNotAvailable when the
    // store does not answer in time).

    // Stores a new item (service and account set); errSecDuplicateItem when one with the same
    // primary attributes exists.
    virtual OSStatus add(const ItemMatch& item, const Data& value, OperationContext& context) = 0;
    // Replaces the value of every match; errSecItemNotFound when none.
    virtual OSStatus update(const ItemMatch& match, const Data& value,
                            OperationContext& context) = 0;
    // The value of the match changed last into *value (when not null); errSecItemNotFound when
    // none.
    virtual OSStatus copyFirst(const ItemMatch& match, std::optional<Data>* value,
                               OperationContext& context) = 0;
    // Deletes every match; errSecItemNotFound when none.
    virtual OSStatus remove(const ItemMatch& match, OperationContext& context) = 0;
};

// Shared by the item calls and the key calls: records the call for control.h and answers the
// status a test injected for it, if any.
enum class CallFunction { add, update, copyMatching, remove };
std::optional<OSStatus> recordCall(CallFunction function, Keychain keychain,
                                   const std::optional<std::string>& service,
                                   const std::optional<std::string>& account);
// Whether the signature lists a keychain access group (the data-protection keychain's need).
bool keychainEntitled();

// Items of class key (keys.cpp), after recording, injection and the entitlement check.
OSStatus keyItemCopyMatching(const Query& query, ItemResult* result);
OSStatus keyItemDelete(const Query& query);

// The Secret Service of the session; answers errSecNotAvailable when there is none.
std::shared_ptr<ItemStore> secretServiceStore();
// An empty keychain in process memory.
std::shared_ptr<ItemStore> memoryStore();

}  // namespace security
