#pragma once
// AppKit's views, as far as the system uses them: identifiers, bounds, the view tree with
// ordered insertion, the visual-effect view behind translucent areas, and buttons.
//
// Thread safety: as in AppKit, views belong to the main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/object.h"

namespace appkit {

// Where addSubview places a view relative to another.
enum class NSWindowOrderingMode : long { below = -1, out = 0, above = 1 };

// Autoresizing: the view's width and height follow its superview.
inline constexpr std::uint64_t NSViewWidthSizable = 2;
inline constexpr std::uint64_t NSViewHeightSizable = 16;

class NSView : public NSObject, public std::enable_shared_from_this<NSView> {
public:
    static std::shared_ptr<NSView> create(NSRect frame = {});

    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    NSRect frame() const { return frame_; }
    void setFrame(NSRect frame) { frame_ = frame; }
    // The view's own coordinate space: its frame's size at the origin.
    NSRect bounds() const { return {0, 0, frame_.width, frame_.height}; }
    std::uint64_t autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(std::uint64_t mask) { autoresizingMask_ = mask; }

    // The subviews, back to front.
    const std::vector<std::shared_ptr<NSView>>& subviews() const { return subviews_; }
    // The view that holds this one, or null.
    NSView* superview() const { return superview_; }
    // Adds the view in front of all others.
    void addSubview(std::shared_ptr<NSView> view);
    // Adds the view just below or above `relativeTo` (one of the subviews; null: behind or in
    // front of all).
    void addSubview(std::shared_ptr<NSView> view, NSWindowOrderingMode place,
                    const NSView* relativeTo);
    void removeFromSuperview();

protected:
    explicit NSView(NSRect frame) : frame_(frame) {}

private:
    std::string identifier_;
    NSRect frame_;
    std::uint64_t autoresizingMask_ = 0;
    std::vector<std::shared_ptr<NSView>> subviews_;
    NSView* superview_ = nullptr;
};

// The translucent material behind a sidebar, a menu or a window.
enum class NSVisualEffectMaterial : long { sidebar = 7 };
enum class NSVisualEffectBlendingMode : long { behindWindow = 0, withinWindow = 1 };
enum class NSVisualEffectState : long { followsWindowActiveState = 0, active = 1, inactive = 2 };

class NSVisualEffectView : public NSView {
public:
    static std::shared_ptr<NSVisualEffectView> create(NSRect frame);

    long material() const { return material_; }
    void setMaterial(long material) { material_ = material; }
    long blendingMode() const { return blendingMode_; }
    void setBlendingMode(long mode) { blendingMode_ = mode; }
    long state() const { return state_; }
    void setState(long state) { state_ = state; }

private:
    explicit NSVisualEffectView(NSRect frame) : NSView(frame) {}
    long material_ = 0, blendingMode_ = 0, state_ = 0;
};

class NSButton : public NSView {
public:
    static std::shared_ptr<NSButton> create();
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    NSButton() : NSView({}) {}
    bool enabled_ = true;
};

}  // namespace appkit
