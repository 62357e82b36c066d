#pragma once
// AppKit's application object, as far as the system uses it: whether it exists yet, its menus,
// its effective appearance (observable by key-value observation), full keyboard access, and
// its windows with the key and main ones.
//
// Thread safety: exists() and whenApplicationReady() may be called from any thread. Everything
// else, as in AppKit, belongs to the main thread (foundation::DispatchQueue::main()).
//
// On this machine nothing starts an application: the object exists only once a test creates it
// through control.h, so work that waits for it waits, as it would before the app has started.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/appkit/appearance.h"
#include "platform/appkit/key_value_observation.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/object.h"

namespace appkit {

// Posted on the default notification centre when the user changes the system colours.
inline constexpr char NSSystemColorsDidChangeNotification[] = "NSSystemColorsDidChangeNotification";
// Posted on the default notification centre, by the window, when a window becomes key.
inline constexpr char NSWindowDidBecomeKeyNotification[] = "NSWindowDidBecomeKeyNotification";

class NSWindow;

class NSApplication : public NSObject {
public:
    NSApplication(const NSApplication&) = delete;
    NSApplication& operator=(const NSApplication&) = delete;
    ~NSApplication() override;

    // The shared application object, or null while none exists (main thread only).
    static NSApplication* shared();
    // Whether the shared application object exists now (any thread).
    static bool exists();

    // The menu bar's menu; null until the program sets one.
    std::shared_ptr<NSMenu> mainMenu() const { return mainMenu_; }
    void setMainMenu(std::shared_ptr<NSMenu> menu) { mainMenu_ = std::move(menu); }
    // The menus the application manages as its Window and Help menus; null when unset.
    std::shared_ptr<NSMenu> windowsMenu() const { return windowsMenu_; }
    void setWindowsMenu(std::shared_ptr<NSMenu> menu) { windowsMenu_ = std::move(menu); }
    std::shared_ptr<NSMenu> helpMenu() const { return helpMenu_; }
    void setHelpMenu(std::shared_ptr<NSMenu> menu) { helpMenu_ = std::move(menu); }

    // The appearance the application draws with (light aqua until the user chooses another).
    NSAppearance effectiveAppearance() const { return appearance_; }
    // Observes effectiveAppearance: the handler receives each new value, on the main thread,
    // until the returned observation is destroyed (which is safe also after the application
    // has gone).
    std::unique_ptr<KeyValueObservation> observeEffectiveAppearance(
        std::function<void(const NSAppearance&)> handler) {
        return appearanceObservers_->add(std::move(handler));
    }

    // Brings this application to the front; with ignoringOtherApps, even while the user works
    // in another application. Recorded as an activation of the current application.
    void activateIgnoringOtherApps(bool ignoringOtherApps);

    // Whether the user turned on keyboard navigation of all controls.
    bool isFullKeyboardAccessEnabled() const { return fullKeyboardAccess_; }

    // The application's windows, front to back.
    const std::vector<std::shared_ptr<NSWindow>>& windows() const { return windows_; }
    // The window that receives keyboard events, and the main window; null when none.
    std::shared_ptr<NSWindow> keyWindow() const { return keyWindow_.lock(); }
    std::shared_ptr<NSWindow> mainWindow() const { return mainWindow_.lock(); }

private:
    friend struct ApplicationWorld;
    friend class NSWindow;
    NSApplication();

    std::shared_ptr<NSMenu> mainMenu_, windowsMenu_, helpMenu_;
    NSAppearance appearance_;
    std::shared_ptr<ObserverList<NSAppearance>> appearanceObservers_ =
        std::make_shared<ObserverList<NSAppearance>>();
    bool fullKeyboardAccess_ = false;
    std::vector<std::shared_ptr<NSWindow>> windows_;
    std::weak_ptr<NSWindow> keyWindow_, mainWindow_;
};

// How often work that waits for the application object looks for it again: the platform's
// launch completes within a few frames, and a tenth of a second keeps the idle poll cheap.
inline constexpr std::chrono::milliseconds kApplicationPollInterval{100};

// Runs the block on the main queue, with the application object, once that object exists.
// Every waiting block shares one pending list and one poll: the main queue checks for the
// object at once and then every kApplicationPollInterval, and runs the waiting blocks in the
// order they were given. A block given once the object exists runs on the next turn of the
// main queue. Never blocks its caller.
void whenApplicationReady(std::function<void(NSApplication&)> block);

}  // namespace appkit
