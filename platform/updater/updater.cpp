/*
 * Simulates the software-update framework by keeping one process-wide World, guarded by a mutex,
 * that records every controller made and every user-initiated check. It also lists the live
 * controllers together with weak references to their updater and delegate. A controller records
 * and registers itself on construction and unregisters on destruction, while checkForUpdates only
 * records. The control functions copy or clear the records, and askToPostponeRelaunch asks the
 * newest live controller's delegate on the main queue.
 */
#include "platform/updater/updater.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/recent_records.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/updater/control.h"

namespace updater {
namespace {

// What the framework was asked, and the live controllers' updaters with their delegates.
struct World {
    tessel::Mutex mutex_;
    std::vector<control::Controller> made GUARDED_BY(mutex_);
    tessel::RecentRecords<control::Check> checks GUARDED_BY(mutex_);
    struct Live {
        const SPUStandardUpdaterController* controller;
        std::weak_ptr<SPUUpdater> updater;
        std::weak_ptr<SPUUpdaterDelegate> delegate;
    };
    std::vector<Live> live GUARDED_BY(mutex_);

    static World& get() {
        // Allocated once and never freed, so it stays usable while static objects are destroyed at
        // exit.
        static World* world = new World;
        return *world;
    }
};

bool onMainThread() {
    return foundation::DispatchQueue::main().isCurrent();
}

}  // namespace

SPUStandardUpdaterController::SPUStandardUpdaterController(
    bool startingUpdater, const std::shared_ptr<SPUUpdaterDelegate>& updaterDelegate,
    const std::shared_ptr<SPUStandardUserDriverDelegate>& userDriverDelegate)
    : updater_(new SPUUpdater) {
    updater_->started_ = startingUpdater;
    World& world = World::get();
    tessel::MutexLock lock(world.mutex_);
    world.made.push_back({startingUpdater, updaterDelegate != nullptr,
                          userDriverDelegate != nullptr, onMainThread()});
    // Weak references let a delegate or updater released by its owner show up as gone instead of
    // being kept alive here.
    world.live.push_back({this, updater_, updaterDelegate});
}

SPUStandardUpdaterController::~SPUStandardUpdaterController() {
    World& world = World::get();
    tessel::MutexLock lock(world.mutex_);
    // Matches by address, so each controller removes only its own entry; the records in made are
    // kept.
    std::erase_if(world.live, [this](const World::Live& l) { return l.controller == this; });
}

void SPUStandardUpdaterController::checkForUpdates(const appkit::NSObject* sender) {
    World& world = World::get();
    tessel::MutexLock lock(world.mutex_);
    // RecentRecords keeps only the newest checks and drops the oldest beyond its limit.
    world.checks.add({onMainThread(), sender == nullptr});
}

namespace control {

std::vector<Controller> controllers() {
    World& world = World::get();
    tessel::MutexLock lock(world.mutex_);
    return world.made;
}

std::vector<Check> checks() {
    World& world = World::get();
    tessel::MutexLock lock(world.mutex_);
    return world.checks.all();
}

void reset() {
    World& world = World::get();
    tessel::MutexLock lock(world.mutex_);
    // The live list is left alone, so controllers that still exist can be asked questions after a
    // reset.
    world.made.clear();
    world.checks.clear();
}

std::optional<bool> askToPostponeRelaunch(std::function<void()> installHandler,
                                          const std::string& version) {
    std::optional<bool> answer;
    // sync blocks the caller until the block has run on the main queue, which is why answer can be
    // read right after it.
    foundation::DispatchQueue::main().sync([&] {
        std::shared_ptr<SPUUpdater> updater;
        std::shared_ptr<SPUUpdaterDelegate> delegate;
        {
            World& world = World::get();
            tessel::MutexLock lock(world.mutex_);
            if (world.live.empty()) return;
            // The newest controller is at the back, because construction appends.
            updater = world.live.back().updater.lock();
            delegate = world.live.back().delegate.lock();
        }
        // The lock is already released, so the delegate may make or destroy controllers without
        // deadlock; an expired updater or delegate leaves the answer as none.
        if (!updater || !delegate) return;
        const SUAppcastItem item(version);
        answer =
            delegate->shouldPostponeRelaunchForUpdate(*updater, item, std::move(installHandler));
    });
    return answer;
}

}  // namespace control
}  // namespace updater
