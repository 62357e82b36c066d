#pragma once
// Test control of the simulated AppKit. Deliverables never include this header.
// Every function is thread-safe. Those that touch the application run on the main queue and
// return once done, so they must not be called from a block the main queue is running while
// another thread waits for that block.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/accessibility.h"
#include "platform/appkit/color.h"

namespace appkit {
class NSApplication;
}

namespace appkit::control {

struct OpenedURL {
    std::string url;            // the URL's text as the workspace received it
    bool onMainThread = false;  // whether it was opened from the main queue
};

// The URLs opened since the last reset, in order: the last 256 of them.
std::vector<OpenedURL> openedURLs();

// Back to no opened URLs, all accessibility options off, the default system colours, no other
// running application (this one in front) and no accessibility posts. The application object
// and its appearance are left as they are.
void reset();

// ---- The application object ---------------------------------------------------------------
// Creates the shared application object (no menus, the user's appearance and full keyboard
// access setting); does nothing when it exists. Blocks waiting for it run on the main queue's
// next check.
void createApplication();
// Destroys the shared application object; later requests wait for a new one.
void destroyApplication();
// Blocks that wait for the application object and have not run yet.
std::size_t applicationWaiters();
// Runs the block on the main queue with the application object, when there is one, and waits.
void onMain(const std::function<void(NSApplication&)>& block);

// ---- The user's settings ------------------------------------------------------------------
// Sets the appearance (an NSAppearanceName...) the application draws with; its key-value
// observers are told on the main queue.
void setEffectiveAppearance(const std::string& name);
void setFullKeyboardAccess(bool enabled);

struct AccessibilityOptions {
    bool reduceTransparency = false;
    bool reduceMotion = false;
    bool increaseContrast = false;
    bool differentiateWithoutColor = false;
    bool voiceOver = false;
};
// Sets the workspace's options and posts its accessibility-options notification on the calling
// thread.
void setAccessibilityOptions(const AccessibilityOptions& options);

// A system colour's value for one appearance.
struct ColorValue {
    enum class Space {
        sRGB,          // components in 0 to 1
        extendedSRGB,  // components may lie outside 0 to 1
        pattern,       // an image pattern: no sRGB form
    };
    Space space = Space::sRGB;
    NSColorComponents components;
};
// Sets a system colour (by its class property's name, such as "systemRedColor") for the light
// and the dark appearances. Posts nothing: a test posts NSSystemColorsDidChangeNotification.
void setSystemColor(const std::string& name, ColorValue light, ColorValue dark);
void resetSystemColors();

// ---- Other applications ------------------------------------------------------------------
// Starts a simulated application with the process identifier (behind the frontmost one).
void launchApplication(pid_t pid, const std::string& bundleIdentifier);
// Brings the application with the identifier to the front (0: none is in front).
void setFrontmostApplication(pid_t pid);
// Quits the application: it leaves the running ones and references to it expire. This
// process's own application cannot quit.
void quitApplication(pid_t pid);
struct Activation {
    pid_t pid;
    unsigned long options;
};
// The activations since the last reset, in order: the last 256 of them.
std::vector<Activation> activations();
// Only this process runs, in front; no activations.
void resetRunningApplications();

// ---- Accessibility posts ------------------------------------------------------------------
struct AccessibilityPost {
    const NSObject* element;  // the element it was posted on; identity only
    std::string notification;
    NSAccessibilityUserInfo userInfo;
};
// The accessibility notifications posted since the last clear, in order: the last 256 of them.
std::vector<AccessibilityPost> accessibilityPosts();
void clearAccessibilityPosts();

}  // namespace appkit::control
