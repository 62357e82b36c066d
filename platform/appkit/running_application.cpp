/*
 * Simulates the process's list of running applications: one process-wide registry, guarded by a
 * single mutex, maps process ids to application objects and also holds the frontmost pid and a
 * record of activations. NSRunningApplication's queries, NSWorkspace::frontmostApplication and the
 * control functions for tests all read or change that registry under the lock. The current
 * process's application is created once, is put back by every reset, and is never removed by
 * quitApplication, so it always counts as running.
 */
#include "platform/appkit/running_application.h"

#include <unistd.h>

#include <map>

#include "base/mutex.h"
#include "base/recent_records.h"
#include "platform/appkit/control.h"
#include "platform/appkit/workspace.h"

namespace appkit {
namespace {

// The running applications. The world holds the only strong references to the others, so a
// quit application's object goes away with its entry (weak references to it expire).
struct Applications {
    tessel::Mutex mutex_;
    std::map<pid_t, std::shared_ptr<NSRunningApplication>> running GUARDED_BY(mutex_);
    // This can name a pid that has no entry, because setFrontmostApplication does not check the
    // pid; frontmostApplication then returns null.
    pid_t frontmost GUARDED_BY(mutex_) = 0;  // 0: none
    tessel::RecentRecords<control::Activation> activations GUARDED_BY(mutex_);
    // The same object survives every reset, because resetLocked inserts this pointer again rather
    // than making a new one.
    const std::shared_ptr<NSRunningApplication> current =
        std::make_shared<NSRunningApplication>(getpid(), "com.quorvane.tessel");

    Applications() { resetLocked(); }
    // This is called without the lock from the constructor and with the lock held from
    // resetRunningApplications, so the analysis is turned off.
    void resetLocked() NO_THREAD_SAFETY_ANALYSIS {
        running = {{current->processIdentifier(), current}};
        frontmost = current->processIdentifier();
        activations.clear();
    }

    static Applications& get() {
        // The instance is never deleted, so calls made during static destruction still find it.
        static Applications* applications = new Applications;
        return *applications;
    }
};

}  // namespace

std::shared_ptr<NSRunningApplication> NSRunningApplication::currentApplication() {
    return Applications::get().current;
}

bool NSRunningApplication::isTerminated() const {
    Applications& apps = Applications::get();
    tessel::MutexLock lock(apps.mutex_);
    // Terminated means only that no entry exists for the pid, so an object whose pid was never
    // launched also reads as terminated.
    return apps.running.find(pid_) == apps.running.end();
}

bool NSRunningApplication::activateWithOptions(unsigned long options) {
    Applications& apps = Applications::get();
    tessel::MutexLock lock(apps.mutex_);
    // An application that has quit records no activation and does not change the frontmost pid.
    if (apps.running.find(pid_) == apps.running.end()) return false;
    apps.activations.add({pid_, options});
    apps.frontmost = pid_;
    return true;
}

std::shared_ptr<NSRunningApplication> NSWorkspace::frontmostApplication() const {
    Applications& apps = Applications::get();
    tessel::MutexLock lock(apps.mutex_);
    auto found = apps.running.find(apps.frontmost);
    return found != apps.running.end() ? found->second : nullptr;
}

namespace control {

void launchApplication(pid_t pid, const std::string& bundleIdentifier) {
    Applications& apps = Applications::get();
    tessel::MutexLock lock(apps.mutex_);
    // emplace keeps an existing entry, so launching a running pid again keeps the first object and
    // its bundle identifier.
    apps.running.emplace(pid, std::make_shared<NSRunningApplication>(pid, bundleIdentifier));
}

void setFrontmostApplication(pid_t pid) {
    Applications& apps = Applications::get();
    tessel::MutexLock lock(apps.mutex_);
    apps.frontmost = pid;
}

void quitApplication(pid_t pid) {
    // This is declared before the lock, so it is destroyed after the lock is released and the
    // application's destructor never runs under the mutex.
    std::shared_ptr<NSRunningApplication> quitting;  // released after the lock
    Applications& apps = Applications::get();
    tessel::MutexLock lock(apps.mutex_);
    auto found = apps.running.find(pid);
    // Unknown pids are ignored, and so is the current application.
    if (found == apps.running.end() || found->second == apps.current) return;
    quitting = std::move(found->second);
    apps.running.erase(found);
    if (apps.frontmost == pid) apps.frontmost = 0;
}

std::vector<Activation> activations() {
    Applications& apps = Applications::get();
    tessel::MutexLock lock(apps.mutex_);
    return apps.activations.all();
}

void resetRunningApplications() {
    Applications& apps = Applications::get();
    tessel::MutexLock lock(apps.mutex_);
    apps.resetLocked();
}

}  // namespace control
}  // namespace appkit
