#pragma once
// The pango layout behind a text view, shared by the view (measuring) and the print operation
// (drawing). Internal to the print stand-in.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <vector>

#include "platform/appkit_print/text_storage.h"
#include "platform/appkit_print/text_view.h"

namespace appkit {

class TextLayout {
public:
    // Lays the text out in lines no wider than width points.
    TextLayout(const NSTextStorage& text, double width);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    double width() const { return width_; }
    double height() const { return height_; }
    const std::vector<NSLineFragment>& lines() const { return lines_; }
    // Draws line i with its baseline's left end at the current point of cr.
    void drawLine(cairo_t* cr, std::size_t index) const;

private:
    double width_;
    double height_ = 0;
    PangoContext* context_ = nullptr;
    PangoLayout* layout_ = nullptr;
    std::vector<NSLineFragment> lines_;
};

}  // namespace appkit
