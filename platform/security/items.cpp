/*
 * Routes the four SecItem calls through one path: run() records each call, answers a status a test
 * injected, refuses the data-protection keychain without the entitlement, and hands the rest to
 * the key functions of keys.cpp or to the store that Keychains holds. That store is the Secret
 * Service until control::reset or control::useSecretService replaces it. ItemOperation installs a
 * thread-local State, and the store calls of that thread share its deadline. BusyItems lets only
 * one operation at a time across threads work on a given service and account.
 */
#include "platform/security/items.h"

#include <chrono>
#include <deque>
#include <memory>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "base/mutex.h"
#include "base/recent_records.h"
#include "platform/security/control.h"
#include "platform/security/entitlements.h"
#include "platform/security/item_store.h"

namespace security {
namespace {

// A status a test scripted. It is answered once, by the next call of that function on that
// keychain, or on either keychain when keychain is empty.
struct Injection {
    control::Function function;
    std::optional<Keychain> keychain;
    OSStatus status;
};

// Which store serves the calls, and what tests scripted around them.
class Keychains {
public:
    // Falls back to the Secret Service on first use when no store was chosen. The shared_ptr it
    // returns keeps the store alive for the whole call, even if use() swaps the store meanwhile.
    std::shared_ptr<ItemStore> store() EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        if (!store_) store_ = secretServiceStore();
        return store_;
    }
    // Swapping the store also drops pending injections and recorded calls, so each control::reset
    // starts with an empty script.
    void use(std::shared_ptr<ItemStore> store) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        store_ = std::move(store);
        injections_.clear();
        calls_.clear();
    }
    // Records the call; the injected status for it, if a test scripted one.
    std::optional<OSStatus> record(control::Call call) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        // Injections are searched oldest first, so two for the same function and keychain are
        // answered in the order they were injected. The call is recorded whether or not one
        // matches.
        for (auto it = injections_.begin(); it != injections_.end(); ++it) {
            if (it->function != call.function) continue;
            if (it->keychain && *it->keychain != call.keychain) continue;
            const OSStatus status = it->status;
            injections_.erase(it);
            calls_.add(std::move(call));
            return status;
        }
        calls_.add(std::move(call));
        return std::nullopt;
    }
    void inject(Injection injection) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        injections_.push_back(injection);
    }
    std::vector<control::Call> takeCalls() EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        return calls_.take();
    }

private:
    tessel::Mutex mutex_;
    std::shared_ptr<ItemStore> store_ GUARDED_BY(mutex_);
    std::deque<Injection> injections_ GUARDED_BY(mutex_);
    tessel::RecentRecords<control::Call> calls_ GUARDED_BY(mutex_);
};

Keychains& keychains() {
    static auto* instance = new Keychains;  // lives until the process ends
    return *instance;
}

using ItemName = std::pair<std::string, std::string>;  // service, account

// The items an operation of this process is working on: one operation per item at a time.
class BusyItems {
public:
    // Marks the item busy once no other operation holds it; false when the deadline came first.
    bool take(const ItemName& item, std::chrono::steady_clock::time_point deadline)
        EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        // Loops because signalAll wakes every waiter whenever any item is given back. A wait that
        // reports false while the item is still held ends the attempt, but a wait whose item was
        // freed right at the deadline still takes it.
        while (busy_.contains(item)) {
            if (!freed_.waitUntil(mutex_, deadline) && busy_.contains(item)) return false;
        }
        busy_.insert(item);
        return true;
    }
    // Only the operation whose take returned true may call give, because give erases the name no
    // matter which operation held it.
    void give(const ItemName& item) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        busy_.erase(item);
        freed_.signalAll();
    }

private:
    tessel::Mutex mutex_;
    tessel::CondVar freed_;
    std::set<ItemName> busy_ GUARDED_BY(mutex_);
};

BusyItems& busyItems() {
    static auto* instance = new BusyItems;  // lives until the process ends
    return *instance;
}

}  // namespace

// Owned by the outermost ItemOperation of a thread; run() reaches it through currentOperation.
struct ItemOperation::State {
    ItemName item;
    OperationContext context;
    bool held = false;  // whether the item became this operation's before its deadline
};

namespace {
// The operation of this thread, if any.
thread_local ItemOperation::State* currentOperation = nullptr;
}  // namespace

ItemOperation::ItemOperation(const std::string& service, const std::string& account) {
    // A nested operation on this thread joins the outer one, even when its service and account
    // differ. Its state_ stays null, so the outer deadline and hold apply.
    if (currentOperation != nullptr) return;
    state_ = std::make_unique<State>();
    state_->item = {service, account};
    // The deadline is fixed before waiting, so time spent waiting for the item comes out of the
    // operation's 4.5 s.
    state_->context.deadline = std::chrono::steady_clock::now() + kOperationBound;
    // currentOperation is set even when take fails. The thread's calls then see held as false and
    // answer errSecNotAvailable without touching the store.
    state_->held = busyItems().take(state_->item, state_->context.deadline);
    currentOperation = state_.get();
}

ItemOperation::~ItemOperation() {
    if (!state_) return;
    // Only the outer operation gets here, since a joined one has no state. currentOperation is
    // cleared before the item is given back.
    currentOperation = nullptr;
    if (state_->held) busyItems().give(state_->item);
}

// accessible is left out, so two matches that differ only in accessibility class name the same
// item.
bool sameItem(const ItemMatch& a, const ItemMatch& b) {
    return a.keychain == b.keychain && a.service == b.service && a.account == b.account &&
           a.synchronizable == b.synchronizable;
}

// The data-protection keychain serves only a signature that lists a keychain access group.
bool keychainEntitled() {
    // Without a task, or without an entitlement of array shape, the signature is not entitled. Any
    // one string element in the array is enough; for example, an array holding only booleans
    // grants nothing.
    const auto task = SecTaskCreateFromSelf();
    if (!task) return false;
    const auto groups = SecTaskCopyValueForEntitlement(*task, kKeychainAccessGroups);
    const auto* list = groups ? std::get_if<PlistArray>(&groups->value) : nullptr;
    if (list == nullptr) return false;
    for (const auto& group : *list) {
        if (std::holds_alternative<std::string>(group.value)) return true;
    }
    return false;
}

std::optional<OSStatus> recordCall(CallFunction function, Keychain keychain,
                                   const std::optional<std::string>& service,
                                   const std::optional<std::string>& account) {
    return keychains().record({function, keychain, service, account});
}

namespace {

ItemMatch matchOf(const Query& query) {
    return {query.useDataProtectionKeychain ? Keychain::dataProtection : Keychain::legacy,
            query.service, query.account, query.synchronizable.value_or(false), query.accessible};
}

// Runs one call: records it, answers an injected status, refuses the data-protection keychain
// to an unentitled signature, and otherwise hands it to the store (null for keys) with the
// deadline of this thread's operation (not available when the operation never got its item),
// or a bound of its own.
template <typename Operation>
OSStatus run(control::Function function, const Query& query, Operation&& operation) {
    const ItemMatch match = matchOf(query);
    // Recording comes first, so calls refused below for the entitlement or a missing value still
    // appear in takeCalls. An injected status wins over every other answer.
    if (auto injected = recordCall(function, match.keychain, query.service, query.account)) {
        return *injected;
    }
    if (match.keychain == Keychain::dataProtection && !keychainEntitled()) {
        return errSecMissingEntitlement;
    }
    OperationContext single{std::chrono::steady_clock::now() + kOperationBound, std::nullopt};
    // Key items bypass both the operation's deadline and its hold. An add or update on them gets
    // errSecParam, after being recorded.
    if (query.secClass == ItemClass::key) {
        switch (function) {
            case CallFunction::copyMatching:
            case CallFunction::remove:
                return operation(nullptr, match, single);  // the keys of keys.cpp
            default:
                return errSecParam;  // keys are made by SecKeyCreateRandomKey only
        }
    }
    ItemOperation::State* operationState = currentOperation;
    // An operation that gave up waiting for its item keeps every call of its thread away from the
    // store until it ends.
    if (operationState != nullptr && !operationState->held) return errSecNotAvailable;
    // Calls made outside any operation get their own 4.5 s bound, counted from now.
    OperationContext& context = operationState != nullptr ? operationState->context : single;
    return operation(keychains().store().get(), match, context);
}

}  // namespace

OSStatus SecItemAdd(const Query& attributes) {
    return run(control::Function::add, attributes,
               [&](ItemStore* store, ItemMatch item, OperationContext& context) {
                   // The value is checked only after recording and the entitlement check. So an
                   // unentitled data-protection add without a value answers
                   // errSecMissingEntitlement.
                   if (!attributes.valueData) return errSecParam;
                   // item is a copy, so filling in empty service and account here leaves the
                   // caller's query as it was given.
                   item.service = item.service.value_or("");
                   item.account = item.account.value_or("");
                   return store->add(item, *attributes.valueData, context);
               });
}

OSStatus SecItemUpdate(const Query& query, const ItemUpdate& attributesToUpdate) {
    return run(control::Function::update, query,
               [&](ItemStore* store, const ItemMatch& match, OperationContext& context) {
                   if (!attributesToUpdate.valueData) return errSecParam;
                   return store->update(match, *attributesToUpdate.valueData, context);
               });
}

OSStatus SecItemCopyMatching(const Query& query, ItemResult* result) {
    return run(control::Function::copyMatching, query,
               [&](ItemStore* store, const ItemMatch& match, OperationContext& context) {
                   // A null store means class key, which run() lets through only for copy and
                   // delete.
                   if (store == nullptr) return keyItemCopyMatching(query, result);
                   // Without returnData, or without a result to fill, the call only asks whether a
                   // match exists; the value is never fetched.
                   if (!query.returnData || result == nullptr) {
                       return store->copyFirst(match, nullptr, context);
                   }
                   std::optional<Data> value;
                   const OSStatus status = store->copyFirst(match, &value, context);
                   // result is touched only on success, and then only its data field.
                   if (status == errSecSuccess) result->data = std::move(value);
                   return status;
               });
}

OSStatus SecItemDelete(const Query& query) {
    return run(control::Function::remove, query,
               [&](ItemStore* store, const ItemMatch& match, OperationContext& context) {
                   return store == nullptr ? keyItemDelete(query) : store->remove(match, context);
               });
}

namespace control {

// Resets the signature first, then installs the memory store (which also drops injections and
// calls), then deletes every simulated key.
void reset() {
    resetSignature();
    keychains().use(memoryStore());
    removeAllKeys();
}

void useSecretService() {
    keychains().use(secretServiceStore());
}

void injectStatus(Function function, std::optional<Keychain> keychain, OSStatus status) {
    keychains().inject({function, keychain, status});
}

std::ostream& operator<<(std::ostream& out, const Call& call) {
    // Indexed in the enum's order; remove prints as delete.
    constexpr const char* kFunctions[] = {"add", "update", "copyMatching", "delete"};
    return out << kFunctions[int(call.function)] << ' '
               << (call.keychain == Keychain::dataProtection ? "data-protection" : "legacy") << ' '
               << call.service.value_or("-") << '/' << call.account.value_or("-");
}

std::vector<Call> takeCalls() {
    return keychains().takeCalls();
}

}  // namespace control
}  // namespace security
