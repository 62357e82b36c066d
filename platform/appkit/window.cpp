/*
 * Holds windows and panels, which register with the application: the application's window list
 * keeps them alive in front-to-back order, and it tracks the key and main windows through weak
 * references. Creating a window takes two steps, construction and then registration, because
 * shared_from_this only works once a shared pointer owns the object. makeKeyAndOrderFront moves
 * the window to the front, makes it key and main, and notifies observers; close removes it from
 * the list and clears its key and main status, which releases it unless another holder keeps it.
 */
#include "platform/appkit/window.h"

#include <algorithm>
#include <stdexcept>

#include "platform/appkit/application.h"
#include "platform/foundation/notification_center.h"

namespace appkit {
namespace {
constexpr std::uint64_t kDefaultStyle = NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                        NSWindowStyleMaskMiniaturizable |
                                        NSWindowStyleMaskResizable;
}  // namespace

NSWindow::NSWindow(std::string title, NSRect frame, std::uint64_t styleMask, bool hidesOnDeactivate)
    : title_(std::move(title)), styleMask_(styleMask), hidesOnDeactivate_(hidesOnDeactivate) {
    // The frame view and the content view both take the frame's size at the origin, and the
    // content view becomes the frame view's only subview.
    frameView_ = NSView::create({0, 0, frame.width, frame.height});
    setContentView(NSView::create({0, 0, frame.width, frame.height}));
    // One button per NSWindowButton value, indexed by that value.
    for (auto& button : buttons_) button = NSButton::create();
    setAccessibilityFrame(frame);
}

NSWindow::~NSWindow() = default;

std::shared_ptr<NSWindow> NSWindow::create(std::string title, NSRect frame) {
    // Registration happens here rather than in the constructor, because shared_from_this needs
    // this shared pointer to exist.
    std::shared_ptr<NSWindow> window(new NSWindow(std::move(title), frame, kDefaultStyle, false));
    window->registerWithApplication();
    return window;
}

void NSWindow::registerWithApplication() {
    NSApplication* application = NSApplication::shared();
    // If this throws, the window created in create is released when the exception leaves it.
    if (application == nullptr) throw std::logic_error("a window needs the application object");
    // This strong reference is what keeps the window alive until it is closed.
    application->windows_.push_back(shared_from_this());
}

void NSWindow::setContentView(std::shared_ptr<NSView> view) {
    if (contentView_) contentView_->removeFromSuperview();
    contentView_ = std::move(view);
    if (contentView_) frameView_->addSubview(contentView_);
}

std::shared_ptr<NSButton> NSWindow::standardWindowButton(NSWindowButton button) const {
    return buttons_[static_cast<long>(button)];
}

void NSWindow::removeStandardWindowButton(NSWindowButton button) {
    buttons_[static_cast<long>(button)] = nullptr;
}

void NSWindow::toggleFullScreen() {
    // Full-screen none blocks both entering and leaving; a disabled zoom button only blocks
    // entering, and a removed one blocks nothing.
    if (collectionBehavior_ & NSWindowCollectionBehaviorFullScreenNone) return;
    const auto& zoom = buttons_[static_cast<long>(NSWindowButton::zoom)];
    if (!fullScreen_ && zoom && !zoom->isEnabled()) return;
    fullScreen_ = !fullScreen_;
}

void NSWindow::makeKeyAndOrderFront() {
    NSApplication* application = NSApplication::shared();
    if (application == nullptr) return;
    auto self = shared_from_this();
    auto& windows = application->windows_;
    auto found = std::find(windows.begin(), windows.end(), self);
    if (found == windows.end()) return;  // closed
    // The window moves to the front and the others keep their order, for example [A, B, C] with C
    // becomes [C, A, B].
    std::rotate(windows.begin(), found, found + 1);
    application->keyWindow_ = self;
    application->mainWindow_ = self;
    // The notification is posted after the state changes, so observers already see isKeyWindow
    // return true.
    foundation::NotificationCenter::defaultCenter().post({NSWindowDidBecomeKeyNotification, this});
}

bool NSWindow::isKeyWindow() const {
    NSApplication* application = NSApplication::shared();
    return application != nullptr && application->keyWindow_.lock().get() == this;
}

void NSWindow::resignKeyWindow() {
    NSApplication* application = NSApplication::shared();
    if (application != nullptr && application->keyWindow_.lock().get() == this) {
        application->keyWindow_.reset();
    }
}

void NSWindow::close() {
    NSApplication* application = NSApplication::shared();
    if (application == nullptr) return;
    // The list entry may be the last strong reference, and the erase below would otherwise destroy
    // the window while it is still running this code.
    auto self = shared_from_this();  // keeps the window alive until this call returns
    auto& windows = application->windows_;
    windows.erase(std::remove(windows.begin(), windows.end(), self), windows.end());
    if (application->keyWindow_.lock() == self) application->keyWindow_.reset();
    if (application->mainWindow_.lock() == self) application->mainWindow_.reset();
}

std::optional<std::string> NSWindow::accessibilityRole() const {
    auto role = NSAccessibilityElement::accessibilityRole();
    // A role that has been set overrides the default.
    return role ? role : std::optional<std::string>("AXWindow");
}

std::optional<std::string> NSWindow::accessibilityTitle() const {
    auto title = NSAccessibilityElement::accessibilityTitle();
    // With no accessibility title set, this follows later setTitle calls.
    return title ? title : std::optional<std::string>(title_);
}

// A panel hides when the application deactivates and has no miniaturize style.
NSPanel::NSPanel(std::string title, NSRect frame)
    : NSWindow(std::move(title), frame,
               NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskResizable,
               true) {}

std::shared_ptr<NSPanel> NSPanel::create(std::string title, NSRect frame) {
    std::shared_ptr<NSPanel> panel(new NSPanel(std::move(title), frame));
    panel->registerWithApplication();
    return panel;
}

}  // namespace appkit
