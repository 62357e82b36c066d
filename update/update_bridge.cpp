#include "update/update_bridge.h"

#include <string>
#include <utility>

namespace tessel::update {
namespace {

bool nonEmptyText(const foundation::PropertyListDictionary& info, const char* key) {
    const std::string* text = info.text(key);
    return text != nullptr && !text->empty();
}

}  // namespace

void whenUpdateReady(std::function<void(appkit::NSApplication&)> work) {
    // The application's own wait: one pending list and one poll for every request of the
    // process, run in request order, instead of a retry chain per request.
    appkit::whenApplicationReady(std::move(work));
}

bool UpdateDelegate::shouldPostponeRelaunchForUpdate(updater::SPUUpdater&,
                                                     const updater::SUAppcastItem&,
                                                     std::function<void()> installHandler) {
    const std::shared_ptr<UpdateBridge> bridge = bridge_.lock();
    return bridge && bridge->postponeRelaunch(std::move(installHandler));
}

std::shared_ptr<UpdateBridge> UpdateBridge::make() {
    return std::shared_ptr<UpdateBridge>(new UpdateBridge);
}

std::shared_ptr<UpdateDelegate> UpdateBridge::delegate() {
    std::call_once(delegateOnce_, [this] {
        updateDelegate_ = std::make_shared<UpdateDelegate>(weak_from_this());
    });
    return updateDelegate_;
}

bool UpdateBridge::start(const foundation::PropertyListDictionary& info) {
    if (!nonEmptyText(info, kFeedURLKey) || !nonEmptyText(info, kPublicKeyKey)) return false;
    {
        MutexLock lock(updateLock_);
        if (updateStarted_) return true;
        updateStarted_ = true;
    }
    whenUpdateReady([self = shared_from_this()](appkit::NSApplication&) {
        auto controller = std::make_shared<updater::SPUStandardUpdaterController>(
            true, self->delegate(), nullptr);
        std::shared_ptr<updater::SPUStandardUpdaterController> previous;
        {
            MutexLock lock(self->updateLock_);
            previous = std::exchange(self->updateController_, std::move(controller));
        }
        // Any previous controller goes here, outside the lock.
    });
    return true;
}

void UpdateBridge::check() {
    whenUpdateReady([self = shared_from_this()](appkit::NSApplication& application) {
        std::shared_ptr<updater::SPUStandardUpdaterController> controller;
        {
            MutexLock lock(self->updateLock_);
            controller = self->updateController_;
        }
        if (!controller) return;
        application.activateIgnoringOtherApps(true);
        controller->checkForUpdates(nullptr);
    });
}

void UpdateBridge::busy(bool busy) {
    std::function<void()> release;
    {
        MutexLock lock(updateLock_);
        updateBusy_ = busy;
        if (!busy) release = std::exchange(updatePostponed_, nullptr);
    }
    if (release) {
        whenUpdateReady([release = std::move(release)](appkit::NSApplication&) { release(); });
    }
}

bool UpdateBridge::postponeRelaunch(std::function<void()> block) {
    std::function<void()> dropped;
    bool answer;
    {
        MutexLock lock(updateLock_);
        answer = updateBusy_;
        if (answer) dropped = std::exchange(updatePostponed_, std::move(block));
    }
    // A block kept earlier and the one not kept while idle are released here, uncalled and
    // outside the lock (their captures may call back into the framework when destroyed).
    return answer;
}

UpdateBridge& processUpdateBridge() {
    // Never destroyed: queued work and the framework's delegate refer to it until exit.
    static auto* bridge = new std::shared_ptr<UpdateBridge>(UpdateBridge::make());
    return **bridge;
}

}  // namespace tessel::update
