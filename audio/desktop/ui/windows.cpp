/*
 * Carries out the window requests the JVM makes by title. Each request marks its per-title state
 * pending under uiLock, then queues an apply function for the main thread that records applied or
 * failed. The apply functions find their window through uiWindow's weak per-title cache and change
 * its views, collection behaviour, level or panel style. The flag read waits synchronously on the
 * main queue, while focus requests keep the previously frontmost application in a weak slot for
 * nbUiRestoreFocus.
 */
#include "audio/desktop/ui/windows.h"

#include <map>

#include "audio/desktop/ui/ui_state.h"
#include "platform/appkit/running_application.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/dispatch_queue.h"

namespace tessel::ui {
namespace {

using appkit::NSApplication;
using appkit::NSWindow;

// The backdrop: the sidebar material, blended with what is behind the window, following the
// window's active state, and resizing with the frame view in both directions.
constexpr long kSidebarMaterial = 7;
constexpr long kBlendBehindWindow = 0;
constexpr long kStateFollowsWindow = 0;
constexpr std::uint64_t kResizesWithFrame =
    appkit::NSViewWidthSizable | appkit::NSViewHeightSizable;

// The zoom lock takes the window out of full screen and refuses it.
constexpr std::uint64_t kZoomLockCleared = appkit::NSWindowCollectionBehaviorFullScreenPrimary;
constexpr std::uint64_t kZoomLockSet = appkit::NSWindowCollectionBehaviorFullScreenNone;
// The floating panel joins every space, leaves the window cycle's management and the
// full-screen space of others, and floats above normal windows.
constexpr std::uint64_t kFloatCleared =
    appkit::NSWindowCollectionBehaviorFullScreenPrimary | appkit::NSWindowCollectionBehaviorManaged;
constexpr std::uint64_t kFloatSet = appkit::NSWindowCollectionBehaviorCanJoinAllSpaces |
                                    appkit::NSWindowCollectionBehaviorIgnoresCycle |
                                    appkit::NSWindowCollectionBehaviorFullScreenAuxiliary;
// Levels above this one float over normal windows.
constexpr long kHighestNormalLevel = 2;

// The values of the per-title state maps, as the JVM polls them.
constexpr std::int32_t kPending = 0, kApplied = 1, kFailed = -1;

// The window cache of uiWindow: entries are replaced, never removed (main thread only).
struct WeakUiWindow {
    std::weak_ptr<NSWindow> window;
};
// Weak entries keep closed windows from being held alive; the map itself is allocated once and
// never freed.
std::map<std::string, WeakUiWindow>& materialWindows() {
    static auto* windows = new std::map<std::string, WeakUiWindow>;
    return *windows;
}

// The application to hand the focus back to (main thread only).
std::weak_ptr<appkit::NSRunningApplication>& focusReturn() {
    static auto* application = new std::weak_ptr<appkit::NSRunningApplication>;
    return *application;
}

enum class Feature { material, zoom, floating };

// floating leaves the switch and reaches the final return, so every enumerator yields a map and no
// path lacks a return.
std::map<std::string, std::int32_t>& statesOf(UiState& state, Feature feature)
    REQUIRES(state.uiLock) {
    switch (feature) {
        case Feature::material:
            return state.materialStates;
        case Feature::zoom:
            return state.zoomStates;
        case Feature::floating:
            break;
    }
    return state.floatStates;
}

void setState(Feature feature, const std::string& title, std::int32_t value) {
    UiState& state = uiState();
    MutexLock lock(state.uiLock);
    statesOf(state, feature)[title] = value;
}

// A title never requested has no entry and reads the same 0 as a queued request.
std::int32_t readState(Feature feature, const std::string& title) {
    UiState& state = uiState();
    MutexLock lock(state.uiLock);
    const auto& states = statesOf(state, feature);
    const auto found = states.find(title);
    return found != states.end() ? found->second : kPending;
}

bool applySidebar(NSApplication& application, const std::string& title) {
    auto window = uiWindow(application, title);
    if (!window) return false;
    auto content = window->contentView();
    // Without a content view or its superview there is no frame view to hold the backdrop, so the
    // request fails.
    if (!content || content->superview() == nullptr) return false;
    appkit::NSView& frameView = *content->superview();
    // Only the first subview with the backdrop identifier is checked. A visual effect view there
    // means a backdrop is already in place, so a repeated request adds nothing and does not
    // invalidate the shadow again.
    for (const auto& view : frameView.subviews()) {
        if (view->identifier() != kSidebarMaterialId) continue;
        if (dynamic_cast<appkit::NSVisualEffectView*>(view.get()) != nullptr) return true;
        break;  // the first such view is not a backdrop: add ours
    }
    auto backdrop = appkit::NSVisualEffectView::create(frameView.bounds());
    backdrop->setIdentifier(kSidebarMaterialId);
    backdrop->setMaterial(kSidebarMaterial);
    backdrop->setBlendingMode(kBlendBehindWindow);
    backdrop->setState(kStateFollowsWindow);
    backdrop->setAutoresizingMask(kResizesWithFrame);
    // Placed below the content view, so the content draws over the material that fills the frame
    // view behind it.
    frameView.addSubview(backdrop, appkit::NSWindowOrderingMode::below, content.get());
    // A non-opaque window with a clear background lets the material show through; the shadow is
    // invalidated after the change.
    window->setOpaque(false);
    window->setBackgroundColor(appkit::NSColor::clearColor());
    window->invalidateShadow();
    return true;
}

bool applyZoomLock(NSApplication& application, const std::string& title) {
    auto window = uiWindow(application, title);
    if (!window) return false;
    auto zoom = window->standardWindowButton(appkit::NSWindowButton::zoom);
    if (!zoom) return false;
    zoom->setEnabled(false);
    // For example, Managed | FullScreenPrimary (0x84) becomes Managed | FullScreenNone (0x204);
    // other bits are kept.
    window->setCollectionBehavior((window->collectionBehavior() & ~kZoomLockCleared) |
                                  kZoomLockSet);
    return true;
}

bool applyFloatPanel(NSApplication& application, const std::string& title) {
    auto window = uiWindow(application, title);
    if (!window) return false;
    // For example, 0x84 (Managed, FullScreenPrimary) loses both bits and becomes 0x141: all
    // spaces, ignores cycle and full-screen auxiliary.
    window->setCollectionBehavior((window->collectionBehavior() & ~kFloatCleared) | kFloatSet);
    window->setHidesOnDeactivate(false);
    window->setExcludedFromWindowsMenu(true);
    window->setLevel(appkit::NSFloatingWindowLevel);
    // Only a real panel also gets the non-activating style and the panel settings; a plain window
    // keeps just the behaviour, level and menu changes.
    if (auto* panel = dynamic_cast<appkit::NSPanel*>(window.get())) {
        panel->setStyleMask(panel->styleMask() | appkit::NSWindowStyleMaskNonactivatingPanel);
        panel->setBecomesKeyOnlyIfNeeded(true);
        panel->setFloatingPanel(true);
    }
    return true;
}

void request(Feature feature, const std::string& title,
             bool (*apply)(NSApplication&, const std::string&)) {
    {
        UiState& state = uiState();
        MutexLock lock(state.uiLock);
        std::int32_t& current = statesOf(state, feature)[title];
        // An applied title stays applied while the new pass is queued, so polling never drops back
        // to 0; the pass then overwrites it with its own result.
        if (current != kApplied) current = kPending;
    }
    // title is captured by value because the block runs later on the main thread, after the
    // caller's string may be gone.
    whenAppReady([feature, title, apply](NSApplication& application) {
        setState(feature, title, apply(application, title) ? kApplied : kFailed);
    });
}

// Only the first window with the title is read. For example, a floating panel that is not key
// gives 1+2+4+8+16+32+128 = 191.
std::int32_t panelFlags(const std::string& title) {
    NSApplication* application = NSApplication::shared();
    if (application == nullptr) return -1;
    for (const auto& window : application->windows()) {
        if (window->title() != title) continue;
        const std::uint64_t behavior = window->collectionBehavior();
        std::int32_t flags = 0;
        if (behavior & appkit::NSWindowCollectionBehaviorCanJoinAllSpaces) flags |= 1;
        if (behavior & appkit::NSWindowCollectionBehaviorFullScreenAuxiliary) flags |= 2;
        if (!window->hidesOnDeactivate()) flags |= 4;
        if (window->isExcludedFromWindowsMenu()) flags |= 8;
        if (window->level() > kHighestNormalLevel) flags |= 16;
        if (dynamic_cast<const appkit::NSPanel*>(window.get()) != nullptr) flags |= 32;
        if (window->isKeyWindow()) flags |= 64;
        if (window->styleMask() & appkit::NSWindowStyleMaskNonactivatingPanel) flags |= 128;
        return flags;
    }
    return -1;
}

}  // namespace

// The cached window is reused only while it is alive and keeps the same title. A renamed window
// falls through to a fresh scan, which overwrites the cache entry on a hit and leaves the stale
// entry on a miss.
std::shared_ptr<NSWindow> uiWindow(NSApplication& application, const std::string& title) {
    auto& cache = materialWindows();
    if (auto cached = cache.find(title); cached != cache.end()) {
        auto window = cached->second.window.lock();
        if (window && window->title() == title) return window;
    }
    for (const auto& window : application.windows()) {
        if (window->title() != title) continue;
        cache[title] = WeakUiWindow{window};
        return window;
    }
    return nullptr;
}

void nbUiSidebarMaterial(const std::string& title) {
    request(Feature::material, title, applySidebar);
}
std::int32_t nbUiSidebarMaterialState(const std::string& title) {
    return readState(Feature::material, title);
}
void nbUiLockZoom(const std::string& title) {
    request(Feature::zoom, title, applyZoomLock);
}
std::int32_t nbUiLockZoomState(const std::string& title) {
    return readState(Feature::zoom, title);
}
void nbUiFloatPanel(const std::string& title) {
    request(Feature::floating, title, applyFloatPanel);
}
std::int32_t nbUiFloatPanelState(const std::string& title) {
    return readState(Feature::floating, title);
}

std::int32_t nbUiFloatPanelFlags(const std::string& title) {
    // Without an application object it answers -1 at once instead of waiting on the main queue.
    if (!NSApplication::exists()) return -1;
    std::int32_t flags = -1;
    // sync runs the read inline when the caller is the main thread itself.
    foundation::DispatchQueue::main().sync([&] { flags = panelFlags(title); });
    return flags;
}

void nbUiFocusPanel(const std::string& title) {
    whenAppReady([title](NSApplication& application) {
        auto window = uiWindow(application, title);
        if (!window) return;
        auto front = appkit::NSWorkspace::sharedWorkspace().frontmostApplication();
        const pid_t self = appkit::NSRunningApplication::currentApplication()->processIdentifier();
        // A different frontmost application replaces the remembered one, and no frontmost
        // application clears it. When this process is in front, the earlier one is kept.
        if (!front || front->processIdentifier() != self) focusReturn() = front;
        window->makeKeyAndOrderFront();
    });
}

void nbUiRestoreFocus() {
    whenAppReady([](NSApplication&) {
        auto application = focusReturn().lock();
        if (!application || application->isTerminated()) return;
        // Forgotten before activation, so a second restore finds nothing. An expired or terminated
        // application is left in place and nothing is activated.
        focusReturn().reset();
        application->activateWithOptions(0);
    });
}

}  // namespace tessel::ui
