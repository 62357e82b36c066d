#include "platform/appkit/workspace.h"

#include <mutex>

#include "platform/appkit/control.h"
#include "platform/foundation/dispatch_queue.h"

namespace appkit {
namespace {

struct World {
    std::mutex mutex;
    std::vector<control::OpenedURL> opened;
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
    std::lock_guard lock(w.mutex);
    w.opened.push_back({url.absoluteString(), onMain});
    return true;
}

namespace control {

std::vector<OpenedURL> openedURLs() {
    World& w = world();
    std::lock_guard lock(w.mutex);
    return w.opened;
}

void reset() {
    World& w = world();
    std::lock_guard lock(w.mutex);
    w.opened.clear();
}

}  // namespace control
}  // namespace appkit
