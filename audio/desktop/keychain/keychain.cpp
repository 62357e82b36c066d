#include "audio/desktop/keychain/keychain.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "audio/jni/utf.h"
#include "platform/security/items.h"

namespace tessel::keychain {
namespace {

using security::Data;
using security::ItemResult;
using security::OSStatus;
using security::Query;

// The caller's text as a well-formed string: each ill-formed sequence becomes U+FFFD.
std::string wellFormed(const char* text) {
    return jni::utf8FromUtf16(jni::utf16FromUtf8(text));
}

// The item a keychain function works on, as the platform names it. Holding it makes the
// function's item calls one operation: they share one deadline, and other calls on the same
// item in this process wait until it ends, so two first sets cannot both add it.
class Item {
public:
    Item(const char* service, const char* account)
        : service_(wellFormed(service)),
          account_(wellFormed(account)),
          operation_(service_, account_) {}

    Query query() const {
        Query query;
        query.secClass = security::ItemClass::genericPassword;
        query.service = service_;
        query.account = account_;
        return query;
    }
    // The two passes of the device-bound family, in order.
    Query deviceQuery(bool dataProtection) const {
        Query query = this->query();
        query.synchronizable = false;
        query.useDataProtectionKeychain = dataProtection;
        return query;
    }

private:
    std::string service_;
    std::string account_;
    security::ItemOperation operation_;
};

bool validNames(const char* service, const char* account) {
    return service != nullptr && account != nullptr;
}

bool validValue(const std::uint8_t* data, std::int32_t length) {
    return length >= 0 && (data != nullptr || length == 0);
}

bool validOut(const std::uint8_t* buffer, std::int32_t capacity, const std::int32_t* length) {
    return capacity >= 0 && (buffer != nullptr || capacity == 0) && length != nullptr;
}

Data valueOf(const std::uint8_t* data, std::int32_t length) {
    return Data(data, std::size_t(length));
}

// Update, else add (with the extra attributes the family gives a new item). An add that finds
// the item there after all (another program added it since the update looked) updates it: the
// caller asked for the value to be stored, not for a new item.
OSStatus store(const Query& query, const Data& value,
               std::optional<security::Accessibility> accessible = std::nullopt) {
    const OSStatus updated = security::SecItemUpdate(query, {value});
    if (updated != security::errSecItemNotFound) return updated;
    Query attributes = query;
    attributes.valueData = value;
    attributes.accessible = accessible;
    const OSStatus added = security::SecItemAdd(attributes);
    if (added != security::errSecDuplicateItem) return added;
    return security::SecItemUpdate(query, {value});
}

// One lookup's value, or its failing status.
OSStatus copyValue(Query query, std::optional<Data>* value) {
    query.returnData = true;
    query.matchLimit = security::MatchLimit::one;
    ItemResult result;
    const OSStatus status = security::SecItemCopyMatching(query, &result);
    if (status == security::errSecSuccess) *value = std::move(result.data);
    return status;
}

// Hands a found value to the caller: its size always, its bytes when they fit. A value another
// program stored may be longer than a 32-bit length can say.
std::int32_t deliver(const std::optional<Data>& value, std::uint8_t* buffer, std::int32_t capacity,
                     std::int32_t* length) {
    const std::size_t n = value ? value->size() : 0;
    if (n > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return security::errSecDataTooLarge;
    *length = std::int32_t(n);
    if (std::size_t(capacity) < n) return 1;
    if (n > 0) std::memcpy(buffer, value->bytes(), n);
    return 0;
}

}  // namespace

std::int32_t nbKeychainSet(const char* service, const char* account, const std::uint8_t* data,
                           std::int32_t length) {
    if (!validNames(service, account) || !validValue(data, length)) return security::errSecParam;
    const Item item(service, account);
    return store(item.query(), valueOf(data, length));
}

std::int32_t nbKeychainGet(const char* service, const char* account, std::uint8_t* buffer,
                           std::int32_t capacity, std::int32_t* length) {
    if (!validNames(service, account) || !validOut(buffer, capacity, length)) {
        return security::errSecParam;
    }
    const Item item(service, account);
    std::optional<Data> value;
    const OSStatus status = copyValue(item.query(), &value);
    if (status != security::errSecSuccess) return status;
    return deliver(value, buffer, capacity, length);
}

std::int32_t nbKeychainDelete(const char* service, const char* account) {
    if (!validNames(service, account)) return security::errSecParam;
    const Item item(service, account);
    const OSStatus status = security::SecItemDelete(item.query());
    return status == security::errSecItemNotFound ? security::errSecSuccess : status;
}

std::int32_t nbKeychainDeviceSet(const char* service, const char* account, const std::uint8_t* data,
                                 std::int32_t length, std::int32_t* where) {
    if (!validNames(service, account) || !validValue(data, length) || where == nullptr) {
        return security::errSecParam;
    }
    const Item item(service, account);
    const Data value = valueOf(data, length);
    constexpr auto kDeviceOnly = security::Accessibility::afterFirstUnlockThisDeviceOnly;
    const OSStatus first = store(item.deviceQuery(true), value, kDeviceOnly);
    if (first == security::errSecMissingEntitlement) {
        *where = 0;
        return store(item.deviceQuery(false), value, kDeviceOnly);
    }
    *where = 1;
    return first;
}

std::int32_t nbKeychainDeviceGet(const char* service, const char* account, std::uint8_t* buffer,
                                 std::int32_t capacity, std::int32_t* length) {
    if (!validNames(service, account) || !validOut(buffer, capacity, length)) {
        return security::errSecParam;
    }
    const Item item(service, account);
    std::optional<Data> value;
    OSStatus status = copyValue(item.deviceQuery(true), &value);
    if (status == security::errSecMissingEntitlement || status == security::errSecItemNotFound) {
        status = copyValue(item.deviceQuery(false), &value);
    }
    if (status != security::errSecSuccess) return status;
    return deliver(value, buffer, capacity, length);
}

std::int32_t nbKeychainDeviceDelete(const char* service, const char* account) {
    if (!validNames(service, account)) return security::errSecParam;
    const Item item(service, account);
    OSStatus result = security::errSecSuccess;
    for (const bool dataProtection : {true, false}) {
        const OSStatus status = security::SecItemDelete(item.deviceQuery(dataProtection));
        if (status != security::errSecSuccess && status != security::errSecItemNotFound &&
            status != security::errSecMissingEntitlement) {
            result = status;
        }
    }
    return result;
}

}  // namespace tessel::keychain
