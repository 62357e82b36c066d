#pragma once
// AppKit's text view as the print path needs it: attributed text laid out at the view's width
// (with pango here), the view's drawing properties, and the laid-out lines that printing
// paginates between.
//
// Thread safety: as in AppKit, a text view belongs to the thread that made it (the main thread).

#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/appearance.h"
#include "platform/appkit/color.h"
#include "platform/appkit/view.h"
#include "platform/appkit_print/print_info.h"
#include "platform/appkit_print/text_storage.h"

namespace appkit {

class TextLayout;

// The body text's font: AppKit reads HTML without a style sheet in a 12-point serif.
inline constexpr char kBodyFontFamily[] = "Serif";
inline constexpr char kMonospaceFontFamily[] = "Monospace";
inline constexpr double kBodyFontPoints = 12;
// AppKit's default space between a text container's edges and its lines.
inline constexpr double kDefaultLineFragmentPadding = 5;

// The area the text is laid out in.
struct NSTextContainer {
    double lineFragmentPadding = kDefaultLineFragmentPadding;
    bool widthTracksTextView = false;
};

// One laid-out line, in the view's coordinates (y down from the top of the text).
struct NSLineFragment {
    double top = 0, height = 0, baseline = 0;
    double left = 0;  // where the line starts: right-aligned and centred lines start further in
};

class NSTextView : public NSView {
public:
    static std::shared_ptr<NSTextView> create(NSRect frame);
    ~NSTextView() override;

    // The appearance the view draws with; none follows the application's.
    const std::optional<NSAppearance>& appearance() const { return appearance_; }
    void setAppearance(NSAppearance appearance) { appearance_ = std::move(appearance); }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws) { drawsBackground_ = draws; }
    const NSColor& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(NSColor color) { backgroundColor_ = std::move(color); }
    NSSize textContainerInset() const { return inset_; }
    void setTextContainerInset(NSSize inset) { inset_ = inset; }
    NSTextContainer& textContainer() { return container_; }
    bool isVerticallyResizable() const { return verticallyResizable_; }
    void setVerticallyResizable(bool resizable) { verticallyResizable_ = resizable; }

    // Replaces the text; the layout is made again on the next layout request.
    void setTextStorage(NSTextStorage text);
    const NSTextStorage& textStorage() const { return text_; }

    // Lays out the whole text at the container's width: the view's width less the insets and
    // padding when the container tracks the view, else the width the view had when the text
    // was set.
    void ensureLayoutForTextContainer();
    // The rectangle the laid-out text uses (height 0 for no text); lays out first.
    NSRect usedRectForTextContainer();
    // The laid-out lines, top to bottom; lays out first.
    const std::vector<NSLineFragment>& lineFragments();
    // The layout for drawing (null before layout); internal to the stand-in.
    TextLayout* layout() const { return layout_.get(); }

private:
    explicit NSTextView(NSRect frame);
    std::optional<NSAppearance> appearance_;
    bool editable_ = true;
    bool drawsBackground_ = true;
    NSColor backgroundColor_ = NSColor::textBackgroundColor();
    NSSize inset_;
    NSTextContainer container_;
    bool verticallyResizable_ = false;
    NSTextStorage text_;
    double fixedWidth_ = 0;
    std::unique_ptr<TextLayout> layout_;
};

}  // namespace appkit
