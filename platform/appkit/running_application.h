#pragma once
// AppKit's running applications, as far as the system uses them: the frontmost application,
// this process's own, activation, and whether an application has quit.
//
// Thread safety: every member may be called from any thread.
//
// On this machine the other applications are simulated: tests launch, bring to front and quit
// them through control.h. This process is always running; until a test says otherwise it is in
// front.

#include <sys/types.h>
#include <memory>
#include <string>

#include "platform/appkit/object.h"

namespace appkit {

// Activation option: come to the front even while another application is active.
inline constexpr unsigned long NSApplicationActivateIgnoringOtherApps = 1UL << 1;

class NSRunningApplication : public NSObject {
public:
    // This process's application.
    static std::shared_ptr<NSRunningApplication> currentApplication();

    pid_t processIdentifier() const { return pid_; }
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    // True once the application has quit.
    bool isTerminated() const;
    // Brings the application to the front; false when it has quit. The options are recorded.
    bool activateWithOptions(unsigned long options);

    NSRunningApplication(pid_t pid, std::string bundleIdentifier)
        : pid_(pid), bundleIdentifier_(std::move(bundleIdentifier)) {}

private:
    pid_t pid_;
    std::string bundleIdentifier_;
};

}  // namespace appkit
