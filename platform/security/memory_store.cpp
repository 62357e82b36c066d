// The in-memory keychain the tests use in place of the Secret Service.
#include <map>
#include <tuple>

#include "base/mutex.h"
#include "platform/security/item_store.h"

namespace security {
namespace {

struct Stored {
    std::optional<Accessibility> accessible;
    Data value;
};

// The primary attributes: keychain, service, account, synchronisable.
using Key = std::tuple<Keychain, std::string, std::string, bool>;

// A service, account or accessibility that the match leaves unset matches any item; keychain and
// synchronisable must always be equal. Because add stores an absent service or account as "", a
// match for service "" also finds items added without one.
bool matches(const ItemMatch& match, const Key& key, const Stored& item) {
    const auto& [keychain, service, account, synchronizable] = key;
    return keychain == match.keychain && synchronizable == match.synchronizable &&
           (!match.service || *match.service == service) &&
           (!match.account || *match.account == account) &&
           (!match.accessible || match.accessible == item.accessible);
}

class MemoryStore final : public ItemStore {
public:
    OSStatus add(const ItemMatch& item, const Data& value, OperationContext&) override
        EXCLUDES(mutex_) {
        Key key{item.keychain, item.service.value_or(""), item.account.value_or(""),
                item.synchronizable};
        tessel::MutexLock lock(mutex_);
        // try_emplace leaves an existing entry untouched, so adding a duplicate of keychain,
        // service, account and synchronisable returns errSecDuplicateItem and keeps the old value
        // and accessibility.
        const bool added =
            items_.try_emplace(std::move(key), Stored{item.accessible, value}).second;
        return added ? errSecSuccess : errSecDuplicateItem;
    }

    OSStatus update(const ItemMatch& match, const Data& value, OperationContext&) override
        EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        OSStatus status = errSecItemNotFound;
        // Every matching item is overwritten, not just the first; the status stays
        // errSecItemNotFound only if nothing matched.
        for (auto& [key, item] : items_) {
            if (!matches(match, key, item)) continue;
            item.value = value;
            status = errSecSuccess;
        }
        return status;
    }

    OSStatus copyFirst(const ItemMatch& match, std::optional<Data>* value,
                       OperationContext&) override EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        // The first match follows the map's tuple order: keychain, then service, account and
        // synchronisable. A null value only tests whether the item exists.
        for (const auto& [key, item] : items_) {
            if (!matches(match, key, item)) continue;
            if (value != nullptr) *value = item.value;
            return errSecSuccess;
        }
        return errSecItemNotFound;
    }

    OSStatus remove(const ItemMatch& match, OperationContext&) override EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        // std::erase_if returns how many entries it removed, which decides between success and
        // not-found.
        const auto removed = std::erase_if(
            items_, [&](const auto& entry) { return matches(match, entry.first, entry.second); });
        return removed > 0 ? errSecSuccess : errSecItemNotFound;
    }

private:
    tessel::Mutex mutex_;
    std::map<Key, Stored> items_ GUARDED_BY(mutex_);
};

}  // namespace

std::shared_ptr<ItemStore> memoryStore() {
    // Each call makes a separate, empty store; stores never share items.
    return std::make_shared<MemoryStore>();
}

}  // namespace security
