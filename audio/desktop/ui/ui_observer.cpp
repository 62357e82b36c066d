/*
 * Turns system notifications into work on the main queue. Look changes (system colours,
 * accessibility display options, the accent and theme distributed notifications, and the
 * application's effective appearance) queue refreshLook. Edits to the main or application menu,
 * and a window becoming key, call scheduleMenus. nbUiStart lets only the first call through, then
 * waits for the application object and runs startPass on the main thread, which registers
 * everything and takes the first snapshot.
 */
#include "audio/desktop/ui/ui_observer.h"

#include "audio/desktop/ui/app_menu.h"
#include "audio/desktop/ui/look.h"
#include "audio/desktop/ui/ui_state.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/dispatch_queue.h"

namespace tessel::ui {
namespace {

// The distributed notifications the system sends when the user changes the accent or
// highlight colour, or switches between light and dark.
constexpr char kColorPreferencesChanged[] = "AppleColorPreferencesChangedNotification";
constexpr char kInterfaceThemeChanged[] = "AppleInterfaceThemeChangedNotification";

}  // namespace

UiObserver& UiObserver::shared() {
    static UiObserver* observer = new UiObserver;
    return *observer;
}

void UiObserver::lookChanged() {
    // Posted asynchronously so a caller on any thread returns at once, and the snapshot always
    // runs on the main queue.
    foundation::DispatchQueue::main().async(refreshLook);
}

void UiObserver::menuChanged(const foundation::Notification& notification) {
    appkit::NSApplication* application = appkit::NSApplication::shared();
    if (application == nullptr) return;
    std::shared_ptr<appkit::NSMenu> mainMenu = application->mainMenu();
    if (!mainMenu) return;
    // Only the main menu itself or the application menu, which is the first item's submenu,
    // counts; edits to other menus are ignored. The item count is checked first because front() on
    // an empty array is undefined.
    bool ours = notification.object == mainMenu.get();
    if (!ours && mainMenu->numberOfItems() > 0) {
        std::shared_ptr<appkit::NSMenu> appMenu = mainMenu->itemArray().front()->submenu();
        ours = appMenu && notification.object == appMenu.get();
    }
    if (ours) scheduleMenus();
}

void UiObserver::windowChanged() {
    scheduleMenus();
}

void UiObserver::startPass(appkit::NSApplication& application) {
    // Kept in appearance_ so the observation outlives this call.
    appearance_ = application.observeEffectiveAppearance(
        [](const appkit::NSAppearance&) { foundation::DispatchQueue::main().async(refreshLook); });

    // The observer lives as long as the process, so the blocks may refer to it.
    auto look = [this](const foundation::Notification&) { lookChanged(); };
    auto menu = [this](const foundation::Notification& n) { menuChanged(n); };
    auto window = [this](const foundation::Notification&) { windowChanged(); };
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto& workspaceCenter = appkit::NSWorkspace::sharedWorkspace().notificationCenter();
    auto& distributed = foundation::NotificationCenter::distributedCenter();
    center.addObserver(appkit::NSSystemColorsDidChangeNotification, nullptr, nullptr, look);
    workspaceCenter.addObserver(appkit::NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification,
                                nullptr, nullptr, look);
    distributed.addObserver(kColorPreferencesChanged, nullptr, nullptr, look);
    distributed.addObserver(kInterfaceThemeChanged, nullptr, nullptr, look);
    center.addObserver(appkit::NSMenuDidChangeItemNotification, nullptr, nullptr, menu);
    center.addObserver(appkit::NSMenuDidAddItemNotification, nullptr, nullptr, menu);
    center.addObserver(appkit::NSWindowDidBecomeKeyNotification, nullptr, nullptr, window);

    // The first snapshot runs inline, since startPass already runs on the main thread.
    refreshLook();
}

void nbUiStart() {
    {
        UiState& state = uiState();
        MutexLock lock(state.uiLock);
        // The flag is read and set under one lock, so of several racing first calls only one goes
        // on. The lock is released before any AppKit work starts.
        if (state.uiStarted) return;
        state.uiStarted = true;
    }
    whenAppReady(
        [](appkit::NSApplication& application) { UiObserver::shared().startPass(application); });
}

}  // namespace tessel::ui
