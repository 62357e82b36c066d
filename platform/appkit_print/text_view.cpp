#include "platform/appkit_print/text_view.h"

#include <algorithm>

#include "platform/appkit_print/text_layout.h"

namespace appkit {

TextLayout::TextLayout(const NSTextStorage& text, double width) : width_(width) {
    // Points throughout: 72 units per inch, unhinted metrics, so the lines measured here are the
    // lines a PDF surface draws.
    context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(context_, 72);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_, FALSE);

    layout_ = pango_layout_new(context_);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kBodyFontFamily);
    pango_font_description_set_size(font, static_cast<gint>(kBodyFontPoints * PANGO_SCALE));
    pango_layout_set_font_description(layout_, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout_, static_cast<int>(std::max(width, 1.0) * PANGO_SCALE));
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout_, text.string().data(), static_cast<int>(text.string().size()));

    PangoAttrList* attributes = pango_attr_list_new();
    auto add = [&](PangoAttribute* attribute, const NSTextRun& run) {
        attribute->start_index = static_cast<guint>(run.start);
        attribute->end_index = static_cast<guint>(run.end);
        pango_attr_list_insert(attributes, attribute);
    };
    for (const NSTextRun& run : text.runs()) {
        if (run.bold) add(pango_attr_weight_new(PANGO_WEIGHT_BOLD), run);
        if (run.italic) add(pango_attr_style_new(PANGO_STYLE_ITALIC), run);
        if (run.monospace) add(pango_attr_family_new(kMonospaceFontFamily), run);
        if (run.scale != 1.0) add(pango_attr_scale_new(run.scale), run);
    }
    pango_layout_set_attributes(layout_, attributes);
    pango_attr_list_unref(attributes);

    if (text.string().empty()) return;  // no text uses no height
    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    do {
        int top = 0, bottom = 0;
        pango_layout_iter_get_line_yrange(iter, &top, &bottom);
        lines_.push_back({double(top) / PANGO_SCALE, double(bottom - top) / PANGO_SCALE,
                          double(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE});
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    height_ = double(logical.height) / PANGO_SCALE;
}

TextLayout::~TextLayout() {
    if (layout_ != nullptr) g_object_unref(layout_);
    if (context_ != nullptr) g_object_unref(context_);
}

void TextLayout::drawLine(cairo_t* cr, std::size_t index) const {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, static_cast<int>(index));
    if (line != nullptr) pango_cairo_show_layout_line(cr, line);
}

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
