/*
 * Simulates the workspace: a process-wide record, guarded by one mutex, holds the URLs the code
 * was asked to open and the simulated user's accessibility options. NSWorkspace's methods record
 * into it or read from it, and the control functions let tests read the record, change the options
 * (which posts a change notification) and reset this state together with the simulated colours,
 * applications and accessibility posts.
 */
#include "platform/appkit/workspace.h"

#include "base/mutex.h"
#include "base/recent_records.h"
#include "platform/appkit/control.h"
#include "platform/foundation/dispatch_queue.h"

namespace appkit {
namespace {

struct World {
    tessel::Mutex mutex_;
    tessel::RecentRecords<control::OpenedURL> opened GUARDED_BY(mutex_);
    control::AccessibilityOptions accessibility GUARDED_BY(mutex_);
};

World& world() {
    static World* instance = new World;
    return *instance;
}

// Each call returns a copy taken under the lock; two getters called one after the other may see
// different settings if a test changes them in between.
control::AccessibilityOptions accessibility() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    return w.accessibility;
}

}  // namespace

NSWorkspace& NSWorkspace::sharedWorkspace() {
    static NSWorkspace* instance = new NSWorkspace;
    return *instance;
}

bool NSWorkspace::openURL(const foundation::NSURL& url) {
    // Main-thread status is taken before the lock and is recorded with each URL.
    const bool onMain = foundation::DispatchQueue::main().isCurrent();
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.opened.add({url.absoluteString(), onMain});
    // Nothing can refuse a URL here, so the result is always true.
    return true;
}

bool NSWorkspace::accessibilityDisplayShouldReduceTransparency() const {
    return accessibility().reduceTransparency;
}
bool NSWorkspace::accessibilityDisplayShouldReduceMotion() const {
    return accessibility().reduceMotion;
}
bool NSWorkspace::accessibilityDisplayShouldIncreaseContrast() const {
    return accessibility().increaseContrast;
}
bool NSWorkspace::accessibilityDisplayShouldDifferentiateWithoutColor() const {
    return accessibility().differentiateWithoutColor;
}
bool NSWorkspace::isVoiceOverEnabled() const {
    return accessibility().voiceOver;
}

namespace control {

std::vector<OpenedURL> openedURLs() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    return w.opened.all();
}

void setAccessibilityOptions(const AccessibilityOptions& options) {
    {
        World& w = world();
        tessel::MutexLock lock(w.mutex_);
        w.accessibility = options;
    }
    // The lock is released before posting, so observers that call the getters, which take this
    // mutex, do not run while it is held.
    NSWorkspace::sharedWorkspace().notificationCenter().post(
        {NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification,
         &NSWorkspace::sharedWorkspace()});
}

// This clears this file's state first and then the state kept in the other simulated parts.
void reset() {
    World& w = world();
    {
        tessel::MutexLock lock(w.mutex_);
        w.opened.clear();
        w.accessibility = {};
    }
    resetSystemColors();
    resetRunningApplications();
    clearAccessibilityPosts();
}

}  // namespace control
}  // namespace appkit
