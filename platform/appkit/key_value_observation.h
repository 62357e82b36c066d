#pragma once
// Key-value observation of one property: handlers registered with an ObserverList receive each
// new value until their KeyValueObservation is destroyed. An observation may outlive the object
// it observes; destroying it then does nothing.
//
// Thread safety: every member may be called from any thread; notify() calls the handlers on
// its own thread, without holding the list's lock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/mutex.h"

namespace appkit {

class KeyValueObservation {
public:
    KeyValueObservation() = default;
    KeyValueObservation(const KeyValueObservation&) = delete;
    KeyValueObservation& operator=(const KeyValueObservation&) = delete;
    virtual ~KeyValueObservation() = default;
};

template <typename Value>
class ObserverList : public std::enable_shared_from_this<ObserverList<Value>> {
public:
    using Handler = std::function<void(const Value&)>;

    std::unique_ptr<KeyValueObservation> add(Handler handler) {
        tessel::MutexLock lock(mutex_);
        const std::uint64_t token = next_++;
        handlers_.emplace(token, std::make_shared<Handler>(std::move(handler)));
        return std::make_unique<Observation>(this->weak_from_this(), token);
    }

    void notify(const Value& value) {
        std::vector<std::shared_ptr<Handler>> handlers;
        {
            tessel::MutexLock lock(mutex_);
            for (const auto& [token, handler] : handlers_) handlers.push_back(handler);
        }
        for (const auto& handler : handlers) (*handler)(value);
    }

    std::size_t size() {
        tessel::MutexLock lock(mutex_);
        return handlers_.size();
    }

private:
    class Observation : public KeyValueObservation {
    public:
        Observation(std::weak_ptr<ObserverList> list, std::uint64_t token)
            : list_(std::move(list)), token_(token) {}
        ~Observation() override {
            if (auto list = list_.lock()) list->remove(token_);
        }

    private:
        std::weak_ptr<ObserverList> list_;
        std::uint64_t token_;
    };

    void remove(std::uint64_t token) {
        std::shared_ptr<Handler> removed;  // released after the lock
        tessel::MutexLock lock(mutex_);
        auto found = handlers_.find(token);
        if (found == handlers_.end()) return;
        removed = std::move(found->second);
        handlers_.erase(found);
    }

    tessel::Mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Handler>> handlers_ GUARDED_BY(mutex_);
    std::uint64_t next_ GUARDED_BY(mutex_) = 1;
};

}  // namespace appkit
