#include "platform/appkit/application.h"

#include <atomic>
#include <deque>
#include <memory>
#include <utility>

#include "base/mutex.h"
#include "platform/appkit/control.h"
#include "platform/appkit/running_application.h"
#include "platform/appkit/window.h"
#include "platform/foundation/dispatch_queue.h"

namespace appkit {

// The one application object. Created and destroyed on the main thread only, so the main
// thread reads it without a lock; other threads ask only whether it exists.
struct ApplicationWorld {
    std::unique_ptr<NSApplication> application;
    std::atomic<bool> exists{false};
    // The user's settings, which outlive one application object.
    NSAppearance appearance;
    bool fullKeyboardAccess = false;

    static ApplicationWorld& get() {
        static ApplicationWorld* world = new ApplicationWorld;
        return *world;
    }
    static NSApplication* make() { return new NSApplication; }
    // The user's settings reach the application object through here (its friend).
    static void apply(NSApplication& application, const NSAppearance& appearance) {
        application.appearance_ = appearance;
        application.appearanceObservers_->notify(appearance);
    }
    static void apply(NSApplication& application, bool fullKeyboardAccess) {
        application.fullKeyboardAccess_ = fullKeyboardAccess;
    }
};

namespace {

// The blocks waiting for the application object and whether a check is queued for them.
struct ReadyWaiters {
    tessel::Mutex mutex_;
    std::deque<std::function<void(NSApplication&)>> pending GUARDED_BY(mutex_);
    bool checkQueued GUARDED_BY(mutex_) = false;

    static ReadyWaiters& get() {
        static ReadyWaiters* waiters = new ReadyWaiters;
        return *waiters;
    }
};

// Runs on the main queue: hands every waiting block the object, or looks again later.
void checkForApplication() {
    ReadyWaiters& waiters = ReadyWaiters::get();
    NSApplication* application = NSApplication::shared();
    if (application == nullptr) {
        foundation::DispatchQueue::main().asyncAfter(kApplicationPollInterval, checkForApplication);
        return;
    }
    std::deque<std::function<void(NSApplication&)>> ready;
    {
        tessel::MutexLock lock(waiters.mutex_);
        ready.swap(waiters.pending);
        waiters.checkQueued = false;
    }
    for (auto& block : ready) {
        // A block may end the application (a test does); later blocks then wait again.
        NSApplication* current = NSApplication::shared();
        if (current == nullptr) {
            whenApplicationReady(std::move(block));
            continue;
        }
        try {
            block(*current);
        } catch (...) {
            // A queued block has nobody to report to; the others still run.
        }
    }
}

}  // namespace

NSApplication::NSApplication() = default;
NSApplication::~NSApplication() = default;

void NSApplication::activateIgnoringOtherApps(bool ignoringOtherApps) {
    NSRunningApplication::currentApplication()->activateWithOptions(
        ignoringOtherApps ? NSApplicationActivateIgnoringOtherApps : 0);
}

NSApplication* NSApplication::shared() {
    return ApplicationWorld::get().application.get();
}

bool NSApplication::exists() {
    return ApplicationWorld::get().exists.load();
}

void whenApplicationReady(std::function<void(NSApplication&)> block) {
    ReadyWaiters& waiters = ReadyWaiters::get();
    tessel::MutexLock lock(waiters.mutex_);
    waiters.pending.push_back(std::move(block));
    if (waiters.checkQueued) return;
    waiters.checkQueued = true;
    foundation::DispatchQueue::main().async(checkForApplication);
}

namespace control {

void createApplication() {
    foundation::DispatchQueue::main().sync([] {
        ApplicationWorld& world = ApplicationWorld::get();
        if (world.application) return;
        world.application.reset(ApplicationWorld::make());
        ApplicationWorld::apply(*world.application, world.fullKeyboardAccess);
        ApplicationWorld::apply(*world.application, world.appearance);
        world.exists = true;
    });
}

void destroyApplication() {
    foundation::DispatchQueue::main().sync([] {
        ApplicationWorld& world = ApplicationWorld::get();
        world.exists = false;
        world.application.reset();
    });
}

void setEffectiveAppearance(const std::string& name) {
    foundation::DispatchQueue::main().sync([&] {
        ApplicationWorld& world = ApplicationWorld::get();
        world.appearance = NSAppearance(name);
        if (world.application) ApplicationWorld::apply(*world.application, world.appearance);
    });
}

void setFullKeyboardAccess(bool enabled) {
    foundation::DispatchQueue::main().sync([&] {
        ApplicationWorld& world = ApplicationWorld::get();
        world.fullKeyboardAccess = enabled;
        if (world.application) ApplicationWorld::apply(*world.application, enabled);
    });
}

void onMain(const std::function<void(NSApplication&)>& block) {
    foundation::DispatchQueue::main().sync([&] {
        if (NSApplication* application = NSApplication::shared()) block(*application);
    });
}

std::size_t applicationWaiters() {
    ReadyWaiters& waiters = ReadyWaiters::get();
    tessel::MutexLock lock(waiters.mutex_);
    return waiters.pending.size();
}

}  // namespace control
}  // namespace appkit
