/*
 * Keeps observers in a token-keyed map of shared, immutable records guarded by one mutex.
 * addObserver and removeObserver edit the map under that mutex. post copies the matching records
 * out under the mutex, then calls them with it released. Because the records are shared, a block
 * removed during a post still runs from that copy.
 */
#include "platform/foundation/notification_center.h"

#include <vector>

namespace foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Heap-allocated and never deleted, so no destructor runs at exit.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object,
                                                          DispatchQueue* queue, Block block) {
    auto observer = std::make_shared<const Observer>(
        Observer{std::move(name), object, queue, std::move(block)});
    tessel::MutexLock lock(mutex_);
    // Tokens start at 1 and grow by one per call, and a removed token is never handed out again.
    const Token token = next_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    // Declared before the lock, so it is destroyed after the lock is released: the removed block
    // and whatever it captured are destroyed without mutex_ held.
    std::shared_ptr<const Observer> removed;  // released after the lock
    tessel::MutexLock lock(mutex_);
    auto found = observers_.find(token);
    // An unknown or already-removed token changes nothing, so removing twice is harmless.
    if (found == observers_.end()) return;
    removed = std::move(found->second);
    observers_.erase(found);
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<const Observer>> matching;
    {
        tessel::MutexLock lock(mutex_);
        for (const auto& [token, observer] : observers_) {
            if (observer->name != notification.name) continue;
            // A null object matches any poster: an observer of &a takes {"change", &a} but not
            // {"change", &b}.
            if (observer->object != nullptr && observer->object != notification.object) continue;
            matching.push_back(observer);
        }
    }
    // Blocks run without the lock, so that they may observe and remove observations.
    for (const auto& observer : matching) {
        if (observer->queue != nullptr) {
            // The record and a copy of the notification are captured by value, so both outlive
            // this call.
            observer->queue->async([observer, notification] { observer->block(notification); });
        } else {
            // Direct blocks run in token order, on the caller's thread.
            observer->block(notification);
        }
    }
}

std::size_t NotificationCenter::observerCount() const {
    tessel::MutexLock lock(mutex_);
    return observers_.size();
}

}  // namespace foundation
