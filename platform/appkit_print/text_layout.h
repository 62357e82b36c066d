#pragma once
// The pango layout behind a text view, shared by the view (measuring) and the print operation
// (drawing). Internal to the print stand-in.
//
// Each block of the text (the text between two line feeds) is a pango layout of its own, and a
// block longer than kLayoutWindowBytes is laid out in windows, each starting where a line of the
// one before started. So no layout grows with the document: pango measures in 32-bit units of
// 1/1024 point and one paragraph of a few hundred kilobytes is wider than it can count, and
// finding a line of one layout by its number walks all the lines before it.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/appkit_print/text_storage.h"
#include "platform/appkit_print/text_view.h"

namespace appkit {

// The most bytes of one block laid out at once. Even a glyph 64 points wide per byte keeps a
// window's lines within a quarter of what pango can count (about 2.1 million points), and a
// window holds a hundred ordinary lines, so the line laid out twice at each seam costs little.
inline constexpr std::size_t kLayoutWindowBytes = 8 * 1024;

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
    // Whether every byte of the text lies in a line that pango could measure; when not, drawing
    // the lines would not show the whole text.
    bool complete() const { return complete_; }
    // Draws line i with its baseline's left end at the current point of cr.
    void drawLine(cairo_t* cr, std::size_t index) const;

private:
    class RunCursor;
    void layOutBlock(std::string_view block, std::size_t offset, RunCursor& runs);
    PangoLayout* newLayout(std::string_view text, std::size_t offset, RunCursor& runs,
                           PangoContext* context, bool autoDirection);
    PangoContext* directedContext(PangoDirection direction);

    double width_;
    double height_ = 0;
    bool complete_ = true;
    PangoContext* context_ = nullptr;                 // direction from each block's text
    PangoContext* directed_[2] = {nullptr, nullptr};  // left-to-right, right-to-left
    std::vector<PangoLayout*> layouts_;               // owned, one per block or window
    std::vector<PangoLayoutLine*> lineHandles_;       // owned by layouts_, one per line
    std::vector<NSLineFragment> lines_;
};

}  // namespace appkit
