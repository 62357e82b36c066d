#pragma once
// The pango layout behind a text view, shared by the view (measuring) and the print operation
// (drawing). Internal to the print stand-in.
//
// Each block of the text (the text between two line feeds) is a pango layout of its own, and a
// block longer than kLayoutWindowBytes is laid out in windows, each starting where a line of the
// one before started. So no layout grows with the document: pango measures in 32-bit units of
// 1/1024 point and one paragraph of a few hundred kilobytes is wider than it can count, and
// finding a line of one layout by its number walks all the lines before it.
//
// Only the lines' places are kept: each layout is freed once measured and made again when the
// page that shows its lines is drawn, so a document of millions of short lines keeps tens of
// bytes per line rather than a pango layout each.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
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
    // Lays the text out in lines no wider than width points. The text must outlive the layout.
    TextLayout(const NSTextStorage& text, double width);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    double width() const { return width_; }
    double height() const { return height_; }
    const std::vector<NSLineFragment>& lines() const { return lines_; }
    // Whether every byte of the text lies in a line that pango could measure and that fits the
    // width; when not, drawing the lines would not show the whole text.
    bool complete() const { return complete_; }
    // Draws line i with its baseline's start at the current point of cr (the line's own offset
    // from the left, fragment.left, is added here). Lines are drawn fastest in their order.
    // False when the line is not there to draw.
    bool drawLine(cairo_t* cr, std::size_t index);

private:
    class RunCursor;
    // The direction a layout is made with: from its own text, or one the block set already.
    enum class Direction : std::uint8_t { fromText, leftToRight, rightToLeft };
    // What a pango layout was made of: a block, or one window of a long block.
    struct Piece {
        std::size_t offset, length;
        Direction direction;
    };
    // Where a line is: the index-th line of a piece's layout.
    struct LineRef {
        std::uint32_t piece, index;
    };
    void layOutBlock(std::string_view block, std::size_t offset, RunCursor& runs);
    // Where the lines of a run without a line-break opportunity end when it is cut at the width
    // between grapheme clusters, as pango would cut it: the offsets, in the text, of the ends
    // of the full lines in the piece (its rest is not a full line). One shaping of the run.
    std::vector<std::size_t> cutLongRun(const Piece& run, RunCursor& runs);
    // The piece's pango layout, its lines wrapped at the width or (unwrapped) one line.
    PangoLayout* newLayout(const Piece& piece, RunCursor& runs, bool wrapped = true);
    PangoContext* contextOf(Direction direction);

    const NSTextStorage& text_;
    double width_;
    double height_ = 0;
    bool complete_ = true;
    PangoContext* contexts_[3] = {nullptr, nullptr, nullptr};  // owned, by Direction
    std::vector<Piece> pieces_;
    std::vector<LineRef> lineRefs_;
    std::vector<NSLineFragment> lines_;
    // The layout of the piece drawn last, its lines, and the runs read for drawing.
    PangoLayout* drawn_ = nullptr;
    std::size_t drawnPiece_ = 0;
    std::vector<PangoLayoutLine*> drawnLines_;
    std::unique_ptr<RunCursor> drawRuns_;
};

}  // namespace appkit
