#include "platform/avfoundation/capture_device.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/avfoundation/control.h"

namespace avfoundation {
namespace {

using Handler = std::function<void(bool)>;

struct World {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, AVAuthorizationStatus, std::less<>> statuses;  // absent: authorised
    std::vector<std::pair<std::string, Handler>> pending;
};

World& world() {
    static World* instance = new World;  // lives as long as any platform thread may call in
    return *instance;
}

AVAuthorizationStatus statusLocked(World& w, AVMediaType mediaType) {
    auto found = w.statuses.find(mediaType);
    return found == w.statuses.end() ? AVAuthorizationStatus::authorized : found->second;
}

// Takes the waiting handlers of the media type (all of them when none is given).
std::vector<Handler> takePendingLocked(World& w, const AVMediaType* mediaType) {
    std::vector<Handler> taken;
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
    std::lock_guard lock(w.mutex);
    return statusLocked(w, mediaType);
}

void AVCaptureDevice::requestAccessForMediaType(AVMediaType mediaType, Handler completionHandler) {
    World& w = world();
    std::unique_lock lock(w.mutex);
    const AVAuthorizationStatus status = statusLocked(w, mediaType);
    if (status == AVAuthorizationStatus::notDetermined) {
        w.pending.emplace_back(std::string(mediaType), std::move(completionHandler));
        w.changed.notify_all();
        return;
    }
    lock.unlock();
    // Already decided: answered at once, on a platform thread as on the real system.
    std::thread([handler = std::move(completionHandler), status] {
        handler(status == AVAuthorizationStatus::authorized);
    }).detach();
}

namespace control {

void setAuthorizationStatus(AVAuthorizationStatus status, AVMediaType mediaType) {
    World& w = world();
    std::lock_guard lock(w.mutex);
    w.statuses.insert_or_assign(std::string(mediaType), status);
}

std::size_t pendingRequests() {
    World& w = world();
    std::lock_guard lock(w.mutex);
    return w.pending.size();
}

bool waitForPendingRequests(std::size_t count, std::chrono::milliseconds timeout) {
    World& w = world();
    std::unique_lock lock(w.mutex);
    return w.changed.wait_for(lock, timeout, [&] { return w.pending.size() >= count; });
}

void answer(bool granted, AVMediaType mediaType) {
    World& w = world();
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(w.mutex);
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
        std::lock_guard lock(w.mutex);
        w.statuses.clear();
        handlers = takePendingLocked(w, nullptr);
    }
    for (auto& handler : handlers) handler(false);
}

}  // namespace control
}  // namespace avfoundation
