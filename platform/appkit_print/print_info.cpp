/*
 * Keeps one process-wide print info behind a mutex. sharedPrintInfoCopy hands out a copy made
 * under the lock, and setPaperSize and resetPrintInfo change the shared one under the same lock.
 */
#include "platform/appkit_print/print_info.h"

#include "base/mutex.h"
#include "platform/appkit_print/control.h"

namespace appkit {
namespace {

struct SharedPrintInfo {
    tessel::Mutex mutex_;
    NSPrintInfo info GUARDED_BY(mutex_);

    static SharedPrintInfo& get() {
        // Built once, thread-safely, on first use, and never deleted, so no destructor runs at
        // exit.
        static SharedPrintInfo* shared = new SharedPrintInfo;
        return *shared;
    }
};

}  // namespace

std::shared_ptr<NSPrintInfo> NSPrintInfo::sharedPrintInfoCopy() {
    SharedPrintInfo& shared = SharedPrintInfo::get();
    tessel::MutexLock lock(shared.mutex_);
    // Copied while locked, so the snapshot never sees later changes.
    return std::make_shared<NSPrintInfo>(shared.info);
}

namespace print_control {

void setPaperSize(NSSize size) {
    SharedPrintInfo& shared = SharedPrintInfo::get();
    tessel::MutexLock lock(shared.mutex_);
    shared.info.setPaperSize(size);
}

void resetPrintInfo() {
    SharedPrintInfo& shared = SharedPrintInfo::get();
    tessel::MutexLock lock(shared.mutex_);
    shared.info = NSPrintInfo();
}

}  // namespace print_control
}  // namespace appkit
