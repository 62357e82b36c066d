#pragma once
// AppKit's workspace, as far as the system uses it: opening a URL in the user's default
// handler for it, the user's accessibility display options, whether VoiceOver runs, the
// frontmost application and the workspace's own notification centre.
//
// Thread safety: every member may be called from any thread; the system calls them on the main
// thread.
//
// On this machine nothing is opened: the workspace records each URL it was asked to open, which
// tests read through control.h. The accessibility options are the simulated user's settings
// (all off until a test turns them on).

#include <memory>

#include "platform/appkit/running_application.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/url.h"

namespace appkit {

// Posted on the workspace's notification centre when an accessibility display option changes.
inline constexpr char NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification[] =
    "NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification";

class NSWorkspace {
public:
    NSWorkspace(const NSWorkspace&) = delete;
    NSWorkspace& operator=(const NSWorkspace&) = delete;

    // The process's one workspace.
    static NSWorkspace& sharedWorkspace();

    // Opens the URL in the default handler of its scheme; true when a handler took it.
    bool openURL(const foundation::NSURL& url);

    bool accessibilityDisplayShouldReduceTransparency() const;
    bool accessibilityDisplayShouldReduceMotion() const;
    bool accessibilityDisplayShouldIncreaseContrast() const;
    bool accessibilityDisplayShouldDifferentiateWithoutColor() const;
    bool isVoiceOverEnabled() const;

    // The application in front, which receives keyboard events; null when none is.
    std::shared_ptr<NSRunningApplication> frontmostApplication() const;

    // The workspace's notification centre, separate from the default one.
    foundation::NotificationCenter& notificationCenter() { return notificationCenter_; }

private:
    NSWorkspace() = default;
    foundation::NotificationCenter notificationCenter_;
};

}  // namespace appkit
