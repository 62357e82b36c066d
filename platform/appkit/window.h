#pragma once
// AppKit's windows and panels, as far as the system uses them: title, content view and the
// frame view that holds it, opacity, background colour, shadow, the standard buttons,
// collection behaviour (full screen refused under "full-screen none"), level, style mask,
// key and main status, and closing, which releases the window. A window is an accessibility
// element (role "AXWindow", its title as accessibility title unless one is set).
//
// Thread safety: as in AppKit, windows belong to the main thread, and need the application
// object: a window registers with it when created and leaves it when closed.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/appkit/accessibility.h"
#include "platform/appkit/color.h"
#include "platform/appkit/view.h"

namespace appkit {

// Collection behaviour bits.
inline constexpr std::uint64_t NSWindowCollectionBehaviorCanJoinAllSpaces = 0x1;
inline constexpr std::uint64_t NSWindowCollectionBehaviorManaged = 0x4;
inline constexpr std::uint64_t NSWindowCollectionBehaviorIgnoresCycle = 0x40;
inline constexpr std::uint64_t NSWindowCollectionBehaviorFullScreenPrimary = 0x80;
inline constexpr std::uint64_t NSWindowCollectionBehaviorFullScreenAuxiliary = 0x100;
inline constexpr std::uint64_t NSWindowCollectionBehaviorFullScreenNone = 0x200;

// Style mask bits.
inline constexpr std::uint64_t NSWindowStyleMaskTitled = 0x1;
inline constexpr std::uint64_t NSWindowStyleMaskClosable = 0x2;
inline constexpr std::uint64_t NSWindowStyleMaskMiniaturizable = 0x4;
inline constexpr std::uint64_t NSWindowStyleMaskResizable = 0x8;
inline constexpr std::uint64_t NSWindowStyleMaskNonactivatingPanel = 0x80;

// Window levels.
inline constexpr long NSNormalWindowLevel = 0;
inline constexpr long NSFloatingWindowLevel = 3;

enum class NSWindowButton : long { close = 0, miniaturize = 1, zoom = 2 };

class NSWindow : public NSAccessibilityElement, public std::enable_shared_from_this<NSWindow> {
public:
    // A titled, closable, resizable window with a content view filling `frame`, registered
    // with the application (which must exist), behind its other windows. Main thread only.
    static std::shared_ptr<NSWindow> create(std::string title, NSRect frame = {0, 0, 800, 600});
    ~NSWindow() override;

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    // The content view; its superview is the window's frame view. Null once removed.
    std::shared_ptr<NSView> contentView() const { return contentView_; }
    // Replaces the content view inside the frame view (null removes it).
    void setContentView(std::shared_ptr<NSView> view);
    // The frame view: the root of the window's views.
    std::shared_ptr<NSView> frameView() const { return frameView_; }

    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    const NSColor& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(NSColor color) { backgroundColor_ = std::move(color); }
    // Recomputes the shadow from the window's current shape.
    void invalidateShadow() { ++shadowInvalidations_; }
    int shadowInvalidations() const { return shadowInvalidations_; }

    // The title-bar button, or null when the window has none (a test may remove one).
    std::shared_ptr<NSButton> standardWindowButton(NSWindowButton button) const;
    void removeStandardWindowButton(NSWindowButton button);

    std::uint64_t collectionBehavior() const { return collectionBehavior_; }
    void setCollectionBehavior(std::uint64_t behavior) { collectionBehavior_ = behavior; }
    long level() const { return level_; }
    void setLevel(long level) { level_ = level; }
    std::uint64_t styleMask() const { return styleMask_; }
    void setStyleMask(std::uint64_t mask) { styleMask_ = mask; }
    bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
    void setHidesOnDeactivate(bool hides) { hidesOnDeactivate_ = hides; }
    bool isExcludedFromWindowsMenu() const { return excludedFromWindowsMenu_; }
    void setExcludedFromWindowsMenu(bool excluded) { excludedFromWindowsMenu_ = excluded; }

    // Enters or leaves full screen; a window whose collection behaviour has full-screen none
    // (or whose zoom button is disabled) stays as it is.
    void toggleFullScreen();
    bool isFullScreen() const { return fullScreen_; }

    // Makes the window the application's key and main window and puts it in front of the
    // others; posts NSWindowDidBecomeKeyNotification with the window as object.
    void makeKeyAndOrderFront();
    bool isKeyWindow() const;
    // Gives up key status (the keyboard focus moved to another application's window); the
    // window stays the main window.
    void resignKeyWindow();
    // Removes the window from the screen and the application, which releases it.
    void close();

    // The sheet shown on the window, or null. A window holds one sheet at a time.
    std::shared_ptr<NSWindow> attachedSheet() const { return attachedSheet_; }
    void beginSheet(std::shared_ptr<NSWindow> sheet) { attachedSheet_ = std::move(sheet); }
    void endSheet() { attachedSheet_.reset(); }

    std::optional<std::string> accessibilityRole() const override;
    std::optional<std::string> accessibilityTitle() const override;

protected:
    NSWindow(std::string title, NSRect frame, std::uint64_t styleMask, bool hidesOnDeactivate);
    void registerWithApplication();

private:
    std::string title_;
    std::shared_ptr<NSView> frameView_, contentView_;
    bool opaque_ = true;
    NSColor backgroundColor_ = NSColor::windowBackgroundColor();
    int shadowInvalidations_ = 0;
    std::shared_ptr<NSButton> buttons_[3];
    std::uint64_t collectionBehavior_ = 0;
    long level_ = NSNormalWindowLevel;
    std::uint64_t styleMask_;
    bool hidesOnDeactivate_;
    bool excludedFromWindowsMenu_ = false;
    bool fullScreen_ = false;
    std::shared_ptr<NSWindow> attachedSheet_;
};

// A panel: a window that floats above others when asked and need not activate the app.
class NSPanel : public NSWindow {
public:
    static std::shared_ptr<NSPanel> create(std::string title, NSRect frame = {0, 0, 300, 200});

    bool becomesKeyOnlyIfNeeded() const { return becomesKeyOnlyIfNeeded_; }
    void setBecomesKeyOnlyIfNeeded(bool value) { becomesKeyOnlyIfNeeded_ = value; }
    bool isFloatingPanel() const { return floatingPanel_; }
    void setFloatingPanel(bool value) { floatingPanel_ = value; }

private:
    NSPanel(std::string title, NSRect frame);
    bool becomesKeyOnlyIfNeeded_ = false;
    bool floatingPanel_ = false;
};

}  // namespace appkit
