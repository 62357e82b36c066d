/*
 * Lays out an NSTextView's text on demand and caches it: setTextStorage drops the layout and
 * records the frame's width, and both the used rectangle and the lines lay out first, rebuilding
 * only when the computed width changes.
 */
#include "platform/appkit_print/text_view.h"

#include <algorithm>

#include "platform/appkit_print/text_layout.h"

namespace appkit {

std::shared_ptr<NSTextView> NSTextView::create(NSRect frame) {
    return std::shared_ptr<NSTextView>(new NSTextView(frame));
}

NSTextView::NSTextView(NSRect frame) : NSView(frame), fixedWidth_(frame.width) {}
NSTextView::~NSTextView() = default;

void NSTextView::setTextStorage(NSTextStorage text) {
    text_ = std::move(text);
    fixedWidth_ = frame().width;
    layout_.reset();
}

void NSTextView::ensureLayoutForTextContainer() {
    const double viewWidth = container_.widthTracksTextView ? frame().width : fixedWidth_;
    // A 600-point frame with a 20-point inset and the default 5-point padding gives 600 - 40 - 10
    // = 550; a result below zero becomes 0.
    const double width =
        std::max(0.0, viewWidth - 2 * inset_.width - 2 * container_.lineFragmentPadding);
    if (layout_ && layout_->width() == width) return;
    layout_ = std::make_unique<TextLayout>(text_, width);
}

NSRect NSTextView::usedRectForTextContainer() {
    ensureLayoutForTextContainer();
    return {0, 0, layout_->width(), layout_->height()};
}

const std::vector<NSLineFragment>& NSTextView::lineFragments() {
    ensureLayoutForTextContainer();
    return layout_->lines();
}

}  // namespace appkit
