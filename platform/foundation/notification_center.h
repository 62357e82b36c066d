#pragma once
// Foundation's notification centre: observers register a block for a notification name (and
// optionally one posting object); a post calls every matching block, on the observer's queue
// when it gave one, else on the posting thread before post() returns.
//
// All members may be called from any thread, also from inside an observer's block. A block
// may still be running (or about to run, for a post already under way) when removeObserver
// returns: blocks must hold what they use themselves (weak references, not `this`).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/mutex.h"

#include "platform/foundation/dispatch_queue.h"

namespace foundation {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the poster's identity; never dereferenced
};

class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;
    using Token = std::uint64_t;  // never 0

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's default centre, created on first use and never destroyed.
    static NotificationCenter& defaultCenter();

    // Calls the block for each notification with the name posted by `object` (null: by any
    // object), on `queue` (null: on the posting thread). Returns the observation's token.
    Token addObserver(std::string name, const void* object, DispatchQueue* queue, Block block);
    // Ends the observation; an unknown token does nothing.
    void removeObserver(Token token);
    // Delivers the notification to every matching observer.
    void post(const Notification& notification);
    // Observations registered and not removed.
    std::size_t observerCount() const;

private:
    struct Observer {
        std::string name;
        const void* object;
        DispatchQueue* queue;
        Block block;
    };
    mutable tessel::Mutex mutex_;
    std::map<Token, std::shared_ptr<const Observer>> observers_ GUARDED_BY(mutex_);
    Token next_ GUARDED_BY(mutex_) = 1;
};

}  // namespace foundation
