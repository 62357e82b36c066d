/*
 * Builds the view tree: each view owns its subviews through shared pointers, kept in back-to-front
 * order, and points to its superview with a plain pointer. addSubview first detaches the view from
 * any earlier superview and then picks an insertion point from the ordering mode and the reference
 * view.
 */
#include "platform/appkit/view.h"

#include <algorithm>

namespace appkit {

std::shared_ptr<NSView> NSView::create(NSRect frame) {
    return std::shared_ptr<NSView>(new NSView(frame));
}

void NSView::addSubview(std::shared_ptr<NSView> view) {
    addSubview(std::move(view), NSWindowOrderingMode::above, nullptr);
}

void NSView::addSubview(std::shared_ptr<NSView> view, NSWindowOrderingMode place,
                        const NSView* relativeTo) {
    if (!view || view.get() == this) return;
    // Detaching first means that re-adding a view to the same superview moves it.
    view->removeFromSuperview();
    auto at = subviews_.end();
    if (place == NSWindowOrderingMode::below) at = subviews_.begin();
    if (relativeTo != nullptr) {
        auto found = std::find_if(subviews_.begin(), subviews_.end(),
                                  [&](const auto& s) { return s.get() == relativeTo; });
        if (found != subviews_.end()) {
            // With subviews [A, B, C] and B as the reference, above gives [A, B, V, C] and below
            // gives [A, V, B, C]; an unknown reference falls back to the end or the start.
            at = place == NSWindowOrderingMode::below ? found : found + 1;
        }
    }
    view->superview_ = this;
    subviews_.insert(at, std::move(view));
}

void NSView::removeFromSuperview() {
    if (superview_ == nullptr) return;
    auto& siblings = superview_->subviews_;
    // The link is cleared before the erase, because the erase may destroy this view.
    superview_ = nullptr;
    auto found = std::find_if(siblings.begin(), siblings.end(),
                              [&](const auto& s) { return s.get() == this; });
    if (found != siblings.end()) siblings.erase(found);  // may release this view: last step
}

std::shared_ptr<NSVisualEffectView> NSVisualEffectView::create(NSRect frame) {
    return std::shared_ptr<NSVisualEffectView>(new NSVisualEffectView(frame));
}

std::shared_ptr<NSButton> NSButton::create() {
    return std::shared_ptr<NSButton>(new NSButton);
}

}  // namespace appkit
