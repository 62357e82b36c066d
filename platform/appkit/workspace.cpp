#include "platform/appkit/workspace.h"

#include "base/mutex.h"
#include "platform/appkit/control.h"
#include "platform/foundation/dispatch_queue.h"

namespace appkit {
namespace {

struct World {
    tessel::Mutex mutex_;
    std::vector<control::OpenedURL> opened GUARDED_BY(mutex_);
};

World& world() {
    static World* instance = new World;
    return *instance;
}

}  // namespace

NSWorkspace& NSWorkspace::sharedWorkspace() {
    static NSWorkspace* instance = new NSWorkspace;
    return *instance;
}

bool NSWorkspace::openURL(const foundation::NSURL& url) {
    const bool onMain = foundation::DispatchQueue::main().isCurrent();
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.opened.push_back({url.absoluteString(), onMain});
    return true;
}

namespace control {

std::vector<OpenedURL> openedURLs() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    return w.opened;
}

void reset() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.opened.clear();
}

}  // namespace control
}  // namespace appkit
