#pragma once
// The queue of encoded events between a session's producers (its commands and the sync
// engine's event handler) and the JVM thread that polls them.
//
// First in, first out. Unread events may take about kMaxUnreadBytes (16 MiB): a producer waits
// while the queue holds unread events and its event would bring them over that; an event larger
// than the limit enters as soon as the queue is empty, so nothing is ever refused for its size.
// Each producer runs as a task on a thread of its own, so waiting for room blocks that task's
// thread only and holds back no shared worker; the JVM in turn holds back the sync engine.
//
// Thread safety: any number of producers and consumers may use one queue at once. The lock is
// held only for the checks and the list updates; events are moved in and out, never copied.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "audio/sync/constants.h"
#include "base/mutex.h"

namespace tessel::sync {

class SyncQueue {
public:
    SyncQueue() = default;
    SyncQueue(const SyncQueue&) = delete;
    SyncQueue& operator=(const SyncQueue&) = delete;

    // Appends the event, after waiting for room as above. Drops it, also after a wait, once the
    // queue is closed. Never fails.
    void push(std::string event) EXCLUDES(mutex_);

    struct Popped {
        std::optional<std::string> event;
        bool closed = false;
        // The oldest event was there but `claim` refused it: it stays queued.
        bool refused = false;
    };

    // Takes the oldest event, waiting up to `timeoutSeconds` (0 or more; anything else counts
    // as 0) for one. No event: `closed` tells whether the queue is closed or the time ran out.
    // Wakes every producer waiting for room, each of which checks again for itself.
    Popped pop(double timeoutSeconds) EXCLUDES(mutex_);
    // The same, but takes the oldest event only when `claim(its size)` answers true (the
    // consumer could make room for its copy); otherwise leaves it first in the queue.
    Popped pop(double timeoutSeconds, const std::function<bool(std::size_t)>& claim)
        EXCLUDES(mutex_);

    // Drops every unread event, wakes every waiting consumer and producer, and drops every
    // later push. A queue never opens again.
    void close() EXCLUDES(mutex_);

    // How many producers wait for room, and how many consumers wait for an event, right now;
    // for tests that must know a thread is waiting.
    std::size_t waitingProducers() const EXCLUDES(mutex_);
    std::size_t waitingConsumers() const EXCLUDES(mutex_);
    // The bytes of the unread events right now.
    std::int64_t unreadBytes() const EXCLUDES(mutex_);

private:
    mutable Mutex mutex_;
    CondVar arrived_;  // consumers wait here: an event or the close
    CondVar room_;     // producers wait here: a pop or the close
    std::deque<std::string> items_ GUARDED_BY(mutex_);
    std::int64_t bytes_ GUARDED_BY(mutex_) = 0;  // the sum of the sizes of `items_`
    bool closed_ GUARDED_BY(mutex_) = false;
    std::size_t producers_ GUARDED_BY(mutex_) = 0;
    std::size_t consumers_ GUARDED_BY(mutex_) = 0;
};

}  // namespace tessel::sync
