/*
 * Simulates capture permission with one process-wide World, which holds a status per media type
 * and a list of requests waiting for an answer, both under one mutex. requestAccessForMediaType
 * queues its handler while the status is notDetermined, and otherwise answers on a new detached
 * thread. The control functions set statuses, wait for requests to queue, and release them.
 * Handlers are only invoked after the mutex is released, so a handler may call back into any of
 * these functions.
 */
#include "platform/avfoundation/capture_device.h"

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"

#include "platform/avfoundation/control.h"

namespace avfoundation {
namespace {

using Handler = std::function<void(bool)>;

struct World {
    tessel::Mutex mutex_;
    tessel::CondVar changed;  // a request is waiting
    // Absent: authorised.
    std::map<std::string, AVAuthorizationStatus, std::less<>> statuses GUARDED_BY(mutex_);
    // Requests in arrival order with their media type; only answer and reset remove entries.
    std::vector<std::pair<std::string, Handler>> pending GUARDED_BY(mutex_);
};

World& world() {
    static World* instance = new World;  // lives as long as any platform thread may call in
    return *instance;
}

AVAuthorizationStatus statusLocked(World& w, AVMediaType mediaType) REQUIRES(w.mutex_) {
    auto found = w.statuses.find(mediaType);
    // A media type never set reads as authorized, which is why the starting world and reset need
    // no entries.
    return found == w.statuses.end() ? AVAuthorizationStatus::authorized : found->second;
}

// Takes the waiting handlers of the media type (all of them when none is given).
std::vector<Handler> takePendingLocked(World& w, const AVMediaType* mediaType) REQUIRES(w.mutex_) {
    std::vector<Handler> taken;
    // erase returns the next iterator, so removing a match skips nothing, and the requests left
    // behind keep their order.
    for (auto it = w.pending.begin(); it != w.pending.end();) {
        if (mediaType == nullptr || it->first == *mediaType) {
            taken.push_back(std::move(it->second));
            it = w.pending.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

}  // namespace

AVAuthorizationStatus AVCaptureDevice::authorizationStatusForMediaType(AVMediaType mediaType) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    return statusLocked(w, mediaType);
}

void AVCaptureDevice::requestAccessForMediaType(AVMediaType mediaType, Handler completionHandler) {
    World& w = world();
    AVAuthorizationStatus status;
    {
        tessel::MutexLock lock(w.mutex_);
        status = statusLocked(w, mediaType);
        // Only notDetermined queues; restricted and denied are answered false at once, just as
        // authorized is answered true.
        if (status == AVAuthorizationStatus::notDetermined) {
            w.pending.emplace_back(std::string(mediaType), std::move(completionHandler));
            // Wakes waitForPendingRequests, which rechecks the count.
            w.changed.signalAll();
            return;
        }
    }
    // Already decided: answered at once, on a platform thread as on the real system.
    std::thread([handler = std::move(completionHandler), status] {
        handler(status == AVAuthorizationStatus::authorized);
    }).detach();
}

namespace control {

void setAuthorizationStatus(AVAuthorizationStatus status, AVMediaType mediaType) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.statuses.insert_or_assign(std::string(mediaType), status);
}

std::size_t pendingRequests() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    return w.pending.size();
}

bool waitForPendingRequests(std::size_t count, std::chrono::milliseconds timeout) {
    World& w = world();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    tessel::MutexLock lock(w.mutex_);
    // The loop ends when enough requests wait or when waitUntil returns false at the deadline; the
    // count is checked again afterwards, so a request that arrived right at the deadline still
    // counts.
    while (w.pending.size() < count && w.changed.waitUntil(w.mutex_, deadline)) {
    }
    return w.pending.size() >= count;
}

void answer(bool granted, AVMediaType mediaType) {
    World& w = world();
    std::vector<Handler> handlers;
    {
        tessel::MutexLock lock(w.mutex_);
        // The status is set under the same lock that takes the handlers, so a request made
        // afterwards sees the decision and is answered at once instead of queuing.
        w.statuses.insert_or_assign(std::string(mediaType), granted
                                                                ? AVAuthorizationStatus::authorized
                                                                : AVAuthorizationStatus::denied);
        handlers = takePendingLocked(w, &mediaType);
    }
    for (auto& handler : handlers) handler(granted);
}

void reset() {
    World& w = world();
    std::vector<Handler> handlers;
    {
        tessel::MutexLock lock(w.mutex_);
        // With the map empty, every type reads authorized again; the handlers taken with it are
        // each answered false.
        w.statuses.clear();
        handlers = takePendingLocked(w, nullptr);
    }
    for (auto& handler : handlers) handler(false);
}

}  // namespace control
}  // namespace avfoundation
