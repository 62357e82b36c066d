#include "platform/appkit_print/text_layout.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace appkit {
namespace {

// Pango's unit is 1/PANGO_SCALE point, counted in an int.
constexpr std::int64_t kMaxPangoUnits = INT_MAX;
// How far a line's ink may reach past the width, in pango units: an italic letter's overhang,
// a point or two, is drawn whole in the margin; a cluster wider than that is not.
constexpr int kOverhang = 6 * PANGO_SCALE;

// A run of text without a line-break opportunity longer than this many bytes is cut into lines
// here rather than by pango, which shapes the rest of such a run again for each line it takes
// from it (a megabyte of one word cost it over twenty seconds). Shorter runs cost pango little:
// a run of this size is a dozen lines of Latin letters.
constexpr std::size_t kLongRunBytes = 1024;

// The first run of the text without a line-break opportunity longer than kLongRunBytes: where
// it starts (at the text's start or at an opportunity) and ends; npos when there is none. The
// text's end counts as an opportunity.
struct Run {
    std::size_t start, end;
};
Run firstLongRun(std::string_view text, std::vector<PangoLogAttr>& attributes) {
    // Most blocks are shorter than a long run: their breaks are found once, by their layout.
    if (text.size() <= kLongRunBytes) return {std::string_view::npos, std::string_view::npos};
    const auto characters = std::size_t(g_utf8_strlen(text.data(), gssize(text.size())));
    attributes.resize(characters + 1);
    pango_get_log_attrs(text.data(), int(text.size()), -1, pango_language_get_default(),
                        attributes.data(), int(attributes.size()));
    std::size_t runStart = 0, offset = 0;
    for (std::size_t i = 0; i <= characters; ++i) {
        if (i == characters || (i > 0 && attributes[i].is_line_break)) {
            if (offset - runStart > kLongRunBytes) return {runStart, offset};
            runStart = offset;
        }
        if (i < characters) {
            offset = std::size_t(g_utf8_next_char(text.data() + offset) - text.data());
        }
    }
    return {std::string_view::npos, std::string_view::npos};
}

// The largest end at or below limit that does not cut a UTF-8 sequence.
std::size_t characterBoundary(std::string_view text, std::size_t limit) {
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
    return limit;
}

// Pango ends a paragraph at these (a block holds no line feed, but preformatted text may hold
// carriage returns and the Unicode separators): the bytes between one line's end and the next
// one's start.
bool onlySeparators(std::string_view gap) {
    for (std::size_t i = 0; i < gap.size(); ++i) {
        if (gap[i] == '\r' || gap[i] == '\n') continue;
        if (gap.compare(i, 3, "\xE2\x80\xA8") == 0 || gap.compare(i, 3, "\xE2\x80\xA9") == 0) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// The width of a line's glyphs, counted wide enough that no sum overflows.
std::int64_t glyphWidth(PangoLayoutLine* line) {
    std::int64_t width = 0;
    for (GSList* item = line->runs; item != nullptr; item = item->next) {
        const PangoGlyphString* glyphs = static_cast<PangoGlyphItem*>(item->data)->glyphs;
        for (int i = 0; i < glyphs->num_glyphs; ++i) width += glyphs->glyphs[i].geometry.width;
    }
    return width;
}

// Pango shapes a character no font has a glyph for as a box of its code's hexadecimal digits,
// drawn as text: the PDF's text would hold digits the page never held. Each such glyph becomes
// the font's own missing glyph (glyph 0) at that glyph's width, which cairo draws as the font's
// box and maps, through the glyph's cluster, to the characters it stands for. Done before the
// lines are measured, so the lines measured are the lines drawn.
void showMissingGlyphsAsBoxes(PangoLayout* layout) {
    for (GSList* line = pango_layout_get_lines_readonly(layout); line != nullptr;
         line = line->next) {
        for (GSList* item = static_cast<PangoLayoutLine*>(line->data)->runs; item != nullptr;
             item = item->next) {
            auto* run = static_cast<PangoGlyphItem*>(item->data);
            PangoGlyphString* glyphs = run->glyphs;
            for (int i = 0; i < glyphs->num_glyphs; ++i) {
                PangoGlyphInfo& glyph = glyphs->glyphs[i];
                if ((glyph.glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0 ||
                    glyph.glyph == PANGO_GLYPH_EMPTY) {
                    continue;
                }
                glyph.glyph = 0;
                PangoRectangle logical;
                pango_font_get_glyph_extents(run->item->analysis.font, 0, nullptr, &logical);
                // A box at most as wide as pango's: the line was broken for that width.
                if (logical.width > 0 && logical.width < glyph.geometry.width) {
                    glyph.geometry.width = logical.width;
                }
            }
        }
    }
}

PangoContext* newContext() {
    // Points throughout: 72 units per inch, unhinted metrics, so the lines measured here are the
    // lines a PDF surface draws.
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(context, 72);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    return context;
}

}  // namespace

// Walks the runs in text order, so that each layout finds its runs without searching from the
// start: layouts begin at offsets that never decrease.
class TextLayout::RunCursor {
public:
    explicit RunCursor(const std::vector<NSTextRun>& runs) : runs_(runs) {}

    // The writing direction of the paragraph that starts at offset; offsets asked must not
    // decrease, and an offset asked must not lie before the start of the last attributes read.
    NSWritingDirection directionAt(std::size_t offset) {
        skipTo(offset);
        return next_ < runs_.size() ? runs_[next_].direction : NSWritingDirection::natural;
    }

    // The runs over [start, end) as pango attributes, their offsets relative to start.
    PangoAttrList* attributes(std::size_t start, std::size_t end) {
        skipTo(start);
        PangoAttrList* list = pango_attr_list_new();
        for (std::size_t i = next_; i < runs_.size() && runs_[i].start < end; ++i) {
            const NSTextRun& run = runs_[i];
            const auto from = static_cast<guint>(std::max(run.start, start) - start);
            const auto to = static_cast<guint>(std::min(run.end, end) - start);
            auto add = [&](PangoAttribute* attribute) {
                attribute->start_index = from;
                attribute->end_index = to;
                pango_attr_list_insert(list, attribute);
            };
            if (run.bold) add(pango_attr_weight_new(PANGO_WEIGHT_BOLD));
            if (run.italic) add(pango_attr_style_new(PANGO_STYLE_ITALIC));
            if (run.monospace) add(pango_attr_family_new(kMonospaceFontFamily));
            if (run.scale != 1.0) add(pango_attr_scale_new(run.scale));
        }
        // A word broken at the width is broken as browsers break it, without a hyphen the
        // page did not hold.
        pango_attr_list_insert(list, pango_attr_insert_hyphens_new(FALSE));
        return list;
    }

private:
    // Passes the runs that end at or before offset.
    void skipTo(std::size_t offset) {
        while (next_ < runs_.size() && runs_[next_].end <= offset) ++next_;
    }

    const std::vector<NSTextRun>& runs_;
    std::size_t next_ = 0;
};

TextLayout::TextLayout(const NSTextStorage& text, double width) : text_(text), width_(width) {
    const std::string& string = text.string();
    if (string.empty()) return;  // no text uses no height
    RunCursor runs(text.runs());
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(string.find('\n', start), string.size());
        layOutBlock(std::string_view(string).substr(start, end - start), start, runs);
        if (end == string.size()) break;
        start = end + 1;
    }
}

TextLayout::~TextLayout() {
    if (drawn_ != nullptr) g_object_unref(drawn_);
    for (PangoContext* context : contexts_) {
        if (context != nullptr) g_object_unref(context);
    }
}

PangoContext* TextLayout::contextOf(Direction direction) {
    PangoContext*& context = contexts_[std::size_t(direction)];
    if (context == nullptr) {
        context = newContext();
        if (direction != Direction::fromText) {
            pango_context_set_base_dir(context, direction == Direction::rightToLeft
                                                    ? PANGO_DIRECTION_RTL
                                                    : PANGO_DIRECTION_LTR);
        }
    }
    return context;
}

PangoLayout* TextLayout::newLayout(const Piece& piece, RunCursor& runs, bool wrapped) {
    PangoLayout* layout = pango_layout_new(contextOf(piece.direction));
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kBodyFontFamily);
    pango_font_description_set_size(font, static_cast<gint>(kBodyFontPoints * PANGO_SCALE));
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout,
                           wrapped ? static_cast<int>(std::max(width_, 1.0) * PANGO_SCALE) : -1);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (piece.direction != Direction::fromText) {
        // A window that continues a block keeps the block's direction and alignment, which
        // pango would otherwise take from the window's own first letters.
        pango_layout_set_auto_dir(layout, FALSE);
        if (piece.direction == Direction::rightToLeft) {
            pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
        }
    }
    const std::string_view text =
        std::string_view(text_.string()).substr(piece.offset, piece.length);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    // An empty block takes the attributes of the line feed that ends it, as pango gives an
    // empty paragraph the height of the font at its end.
    PangoAttrList* attributes =
        runs.attributes(piece.offset, piece.offset + std::max<std::size_t>(piece.length, 1));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    showMissingGlyphsAsBoxes(layout);
    return layout;
}

std::vector<std::size_t> TextLayout::cutLongRun(const Piece& run, RunCursor& runs) {
    PangoLayout* layout = newLayout(run, runs, false);
    const std::string_view text = std::string_view(text_.string()).substr(run.offset, run.length);
    // Each character's share of its cluster's width, by the character's first byte.
    std::vector<int> widths(text.size(), 0);
    std::vector<int> shares;
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    for (GSList* item = line == nullptr ? nullptr : line->runs; item != nullptr;
         item = item->next) {
        auto* glyphs = static_cast<PangoGlyphItem*>(item->data);
        shares.resize(std::size_t(std::max(glyphs->item->num_chars, 0)));
        pango_glyph_item_get_logical_widths(glyphs, text.data(), shares.data());
        std::size_t at = std::size_t(glyphs->item->offset);
        for (int share : shares) {
            if (at >= text.size()) break;
            widths[at] = share;
            at = std::size_t(g_utf8_next_char(text.data() + at) - text.data());
        }
    }
    int characters = 0;
    const PangoLogAttr* attributes = pango_layout_get_log_attrs_readonly(layout, &characters);
    // Lines end before the last cluster that fits; a cluster wider than the line is a line.
    const std::int64_t width = std::int64_t(std::max(width_, 1.0) * PANGO_SCALE);
    std::vector<std::size_t> ends;
    std::size_t lineStart = 0, lastCluster = 0;
    std::int64_t used = 0, usedBeforeCluster = 0;
    std::size_t at = 0;
    for (int i = 0; i < characters && at < text.size(); ++i) {
        if (attributes[i].is_cursor_position) {
            lastCluster = at;
            usedBeforeCluster = used;
        }
        if (used + widths[at] > width && lastCluster > lineStart) {
            ends.push_back(run.offset + lastCluster);
            lineStart = lastCluster;
            used -= usedBeforeCluster;
            usedBeforeCluster = 0;
        }
        used += widths[at];
        at = std::size_t(g_utf8_next_char(text.data() + at) - text.data());
    }
    g_object_unref(layout);
    return ends;
}

void TextLayout::layOutBlock(std::string_view block, std::size_t offset, RunCursor& runs) {
    struct Line {
        PangoLayoutLine* handle;
        int top, bottom, baseline;
        PangoRectangle ink, logical;
    };
    std::vector<Line> window;
    // A dir attribute sets the block's direction; else pango finds it from the text.
    const NSWritingDirection written = runs.directionAt(offset);
    Direction direction = written == NSWritingDirection::leftToRight   ? Direction::leftToRight
                          : written == NSWritingDirection::rightToLeft ? Direction::rightToLeft
                                                                       : Direction::fromText;
    const std::int64_t width = std::int64_t(std::max(width_, 1.0) * PANGO_SCALE);
    std::vector<PangoLogAttr> breaks;
    // The ends of the lines a long run was cut into that are still to be laid out, in order.
    std::vector<std::size_t> cuts;
    std::size_t nextCut = 0;
    for (std::size_t start = 0;;) {
        std::size_t end = block.size();
        if (end - start > kLayoutWindowBytes) {
            end = characterBoundary(block, start + kLayoutWindowBytes);
        }
        // A piece that a long run was cut into is one line.
        bool whole = false;
        if (nextCut == cuts.size()) {
            const Run run = firstLongRun(block.substr(start, end - start), breaks);
            if (run.start == 0) {
                cuts = cutLongRun({offset + start, run.end, direction}, runs);
                nextCut = 0;
            } else if (run.start != std::string_view::npos) {
                // The text before the run ends where the run starts (it starts a line).
                end = start + run.start;
            }
        }
        if (nextCut < cuts.size()) {
            end = cuts[nextCut++] - offset;
            whole = true;
        }
        const std::string_view text = block.substr(start, end - start);
        const Piece piece{offset + start, text.size(), direction};
        PangoLayout* layout = newLayout(piece, runs);

        window.clear();
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        do {
            Line line{pango_layout_iter_get_line_readonly(iter), 0,  0,
                      pango_layout_iter_get_baseline(iter),      {}, {}};
            pango_layout_iter_get_line_yrange(iter, &line.top, &line.bottom);
            pango_layout_iter_get_line_extents(iter, &line.ink, &line.logical);
            window.push_back(line);
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);

        // The window's last line may have been cut by the window's end: unless the block ends
        // here, the next window starts with it. A window of one line is kept whole, so the
        // block always moves on. A piece of a long run that shapes wider than the run measured
        // (letters joined across the cut change form) keeps its first line, and the next piece
        // starts with the rest.
        const bool carried = !whole && end != block.size() && window.size() >= 2;
        const std::size_t kept = whole ? 1 : window.size() - (carried ? 1 : 0);
        const bool last = kept == window.size();
        const std::size_t consumed =
            last ? text.size() : std::size_t(window[kept].handle->start_index);

        // Every byte up to where the next window starts lies in a line, each line fits in the
        // units pango counts, and none is drawn past the width (a cluster wider than the width,
        // which pango cannot break, would be cut at the page's edge); anything else is text
        // that would not be drawn.
        std::size_t covered = 0;
        for (std::size_t i = 0; i < kept; ++i) {
            const Line& line = window[i];
            const std::size_t lineStart = std::size_t(line.handle->start_index);
            if (lineStart < covered || !onlySeparators(text.substr(covered, lineStart - covered)) ||
                line.bottom < line.top || glyphWidth(line.handle) > kMaxPangoUnits ||
                line.ink.x < -kOverhang ||
                std::int64_t(line.ink.x) + line.ink.width > width + kOverhang) {
                complete_ = false;
            }
            covered = std::max(covered, lineStart + std::size_t(std::max(line.handle->length, 0)));
        }
        if (covered > consumed || !onlySeparators(text.substr(covered, consumed - covered))) {
            complete_ = false;
        }

        for (std::size_t i = 0; i < kept; ++i) {
            const Line& line = window[i];
            lines_.push_back({height_ + double(line.top) / PANGO_SCALE,
                              double(line.bottom - line.top) / PANGO_SCALE,
                              height_ + double(line.baseline) / PANGO_SCALE,
                              double(line.logical.x) / PANGO_SCALE});
            lineRefs_.push_back({std::uint32_t(pieces_.size()), std::uint32_t(i)});
        }
        pieces_.push_back(piece);
        if (last) {
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            height_ += double(logical.height) / PANGO_SCALE;
        } else {
            height_ += double(window[kept].top) / PANGO_SCALE;
        }
        if (direction == Direction::fromText) {
            // The block's direction is its first line's, as pango found it from the text.
            direction = window[0].handle->resolved_dir == PANGO_DIRECTION_RTL
                            ? Direction::rightToLeft
                            : Direction::leftToRight;
        }
        g_object_unref(layout);
        if (last && end == block.size()) return;
        start += consumed;
    }
}

bool TextLayout::drawLine(cairo_t* cr, std::size_t index) {
    if (index >= lineRefs_.size()) return false;
    const LineRef ref = lineRefs_[index];
    if (drawn_ == nullptr || drawnPiece_ != ref.piece) {
        if (drawn_ != nullptr) g_object_unref(drawn_);
        // Pieces are drawn in text order, so the runs are read forwards once; an earlier
        // piece starts the reading again.
        if (!drawRuns_ || (drawn_ != nullptr && ref.piece < drawnPiece_)) {
            drawRuns_ = std::make_unique<RunCursor>(text_.runs());
        }
        drawn_ = newLayout(pieces_[ref.piece], *drawRuns_);
        drawnPiece_ = ref.piece;
        drawnLines_.clear();
        for (GSList* line = pango_layout_get_lines_readonly(drawn_); line != nullptr;
             line = line->next) {
            drawnLines_.push_back(static_cast<PangoLayoutLine*>(line->data));
        }
    }
    if (ref.index >= drawnLines_.size()) return false;
    cairo_rel_move_to(cr, lines_[index].left, 0);
    pango_cairo_show_layout_line(cr, drawnLines_[ref.index]);
    return true;
}

}  // namespace appkit
