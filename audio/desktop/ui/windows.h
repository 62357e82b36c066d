#pragma once
// Native behaviour of the JVM's windows, which the JVM knows only by their exact titles: a
// translucent sidebar backdrop, a locked zoom button, a floating non-activating panel, the
// panel properties read back, and focus given to a window and handed back to the application
// that was in front before. Requests return at once and apply on the main thread once the
// application object exists; their states (0 pending, 1 applied, -1 failed) are polled.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/appkit/application.h"
#include "platform/appkit/window.h"

namespace tessel::ui {

// The identifier of the backdrop view the sidebar request adds.
inline constexpr char kSidebarMaterialId[] = "nb.sidebar.material";

// The window with the title (main thread): the cached one while it lives and keeps that title,
// else the first of the application's windows with it, which is then cached; null when none.
std::shared_ptr<appkit::NSWindow> uiWindow(appkit::NSApplication& application,
                                           const std::string& title);

void nbUiSidebarMaterial(const std::string& title);
std::int32_t nbUiSidebarMaterialState(const std::string& title);
void nbUiLockZoom(const std::string& title);
std::int32_t nbUiLockZoomState(const std::string& title);
void nbUiFloatPanel(const std::string& title);
std::int32_t nbUiFloatPanelState(const std::string& title);

// The panel properties of the first of the application's windows with the title, read on the
// main thread (inline when called there, else waiting for it): 1 joins all spaces, 2 full-screen
// auxiliary, 4 stays on deactivation, 8 left out of the Window menu, 16 floats, 32 a panel,
// 64 key, 128 non-activating. -1 when no window has the title or no application object exists.
std::int32_t nbUiFloatPanelFlags(const std::string& title);

// Makes the window key and front, remembering the application that was in front unless it is
// this one.
void nbUiFocusPanel(const std::string& title);
// Re-activates the remembered application, when it still runs, and forgets it.
void nbUiRestoreFocus();

}  // namespace tessel::ui
