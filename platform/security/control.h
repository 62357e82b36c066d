#pragma once
// Test control of the Security stand-in. Deliverables never include this header.
//
// Every function is thread-safe; changes are seen by the next call.

#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/security/entitlements.h"
#include "platform/security/item_store.h"
#include "platform/security/items.h"

namespace security::control {

// ---- The signature -----------------------------------------------------------------------------

// Signs the process with the entitlement's value, or removes it for none.
void setEntitlement(const std::string& entitlement, std::optional<PlistValue> value);
// An array of texts, the usual shape of an entitlement's value.
PlistValue strings(std::initializer_list<std::string> texts);
// From now on SecTaskCreateFromSelf fails (true) or works (false).
void failTaskCreation(bool fail);
// Back to the signature of the app (see entitlements.h) and a working task creation.
void resetSignature();
// The entitlement switch of the data-protection keychain: grants or removes the app's keychain
// access group.
void setKeychainEntitled(bool entitled);

// ---- The keychain ------------------------------------------------------------------------------

// The app's signature, a fresh empty in-memory keychain, no injected statuses, no recorded calls.
void reset();
// Items from now on live in the session's Secret Service, as in the deliverable.
void useSecretService();

using Function = CallFunction;

// One SecItem call as it reached the stand-in: which function, on which keychain, for which
// names. Values are never recorded.
struct Call {
    Function function;
    Keychain keychain;
    std::optional<std::string> service;
    std::optional<std::string> account;

    friend bool operator==(const Call&, const Call&) = default;
};
// For test failure messages: "copyMatching legacy service/account".
std::ostream& operator<<(std::ostream& out, const Call& call);

// The next call of the function (on the keychain, or on either for none) answers the status
// without reaching the store. Injections are used once each, in the order they were made.
void injectStatus(Function function, std::optional<Keychain> keychain, OSStatus status);

// The calls made since the last reset or takeCalls, oldest first (the last 256 of them), and
// forgets them.
std::vector<Call> takeCalls();

// ---- Keys -------------------------------------------------------------------------------------

// Makes a permanent key for the tag as the sealing area does (biometry of the current set, in
// the simulated Secure Enclave) and hands its private scalar (32 bytes, big-endian) to the test,
// so that an independent implementation can check the blobs. Only keys made here are ever
// exported. Throws when the key cannot be made.
Data createExportableTestKey(const Data& tag);

// The uncompressed public point (65 bytes) of the first permanent private key under the tag,
// none when there is no such key.
std::optional<Data> publicKeyOf(const Data& tag);

// Forgets every key, wiping the private halves once no reference holds them.
void removeAllKeys();

}  // namespace security::control
