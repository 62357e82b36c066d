#include "platform/appkit_print/pdf_drawing.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/appkit_print/text_layout.h"

namespace appkit {
namespace {

// Where each page starts, in view points: a page ends before the first line that would cross
// its bottom, unless that line starts the page (a line taller than a page is cut, as AppKit
// does).
std::vector<double> pageStarts(const std::vector<NSLineFragment>& lines, double pageHeight) {
    std::vector<double> starts{0};
    for (const NSLineFragment& line : lines) {
        if (line.top + line.height - starts.back() > pageHeight && line.top > starts.back()) {
            starts.push_back(line.top);
        }
    }
    return starts;
}

// The caller's writer, and whether it ever failed: cairo does not report every failed write in
// the surface's status.
struct Writer {
    cairo_write_func_t write;
    void* closure;
    bool failed = false;
    static cairo_status_t forward(void* self, const unsigned char* data, unsigned int length) {
        auto* writer = static_cast<Writer*>(self);
        const cairo_status_t status = writer->write(writer->closure, data, length);
        if (status != CAIRO_STATUS_SUCCESS) writer->failed = true;
        return status;
    }
};

}  // namespace

bool drawPDF(NSTextView& view, const NSPrintInfo& info, const std::string& title,
             cairo_write_func_t write, void* closure) {
    const NSSize paper = info.paperSize();
    const double printableWidth = paper.width - info.leftMargin() - info.rightMargin();
    const double printableHeight = paper.height - info.topMargin() - info.bottomMargin();
    if (!(printableWidth > 0) || !(printableHeight > 0)) return false;
    const NSRect frame = view.frame();
    double scale = 1;
    if (info.horizontalPagination() == NSPrintingPaginationMode::fit && frame.width > 0 &&
        frame.width > printableWidth) {
        scale = printableWidth / frame.width;
    }
    const double pageHeight = printableHeight / scale;
    const std::vector<NSLineFragment>& lines = view.lineFragments();
    // Text pango could not lay out would be missing from the PDF: no PDF rather than a short one.
    if (!view.layout()->complete()) return false;
    const std::vector<double> starts = pageStarts(lines, pageHeight);
    const double textLeft =
        view.textContainerInset().width + view.textContainer().lineFragmentPadding;
    const double textTop = view.textContainerInset().height;

    Writer writer{write, closure};
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(&Writer::forward, &writer, paper.width, paper.height);
    if (!title.empty())
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_t* cr = cairo_create(surface);
    // A drawing error (text cairo refuses, memory) leaves the context drawing nothing more: the
    // pages after it would be blank. Every page is checked, and the first error ends the job.
    bool drawn = true;
    std::size_t next = 0;
    for (std::size_t page = 0; page < starts.size() && drawn; ++page) {
        const double start = starts[page];
        const double end = page + 1 < starts.size() ? starts[page + 1] : frame.height + pageHeight;
        cairo_save(cr);
        cairo_translate(cr, info.leftMargin(), info.topMargin());
        cairo_scale(cr, scale, scale);
        cairo_rectangle(cr, 0, 0, frame.width, pageHeight);
        cairo_clip(cr);
        if (view.drawsBackground()) {
            // A system colour resolves for the view's own appearance, as AppKit draws it.
            std::optional<NSColorComponents> fill;
            auto resolve = [&] { fill = view.backgroundColor().colorUsingSRGBColorSpace(); };
            if (view.appearance()) {
                view.appearance()->performAsCurrentDrawingAppearance(resolve);
            } else {
                resolve();
            }
            if (fill) cairo_set_source_rgba(cr, fill->red, fill->green, fill->blue, fill->alpha);
            cairo_rectangle(cr, 0, 0, frame.width, std::min(pageHeight, frame.height - start));
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (; next < lines.size() && lines[next].top < end && drawn; ++next) {
            cairo_move_to(cr, textLeft, textTop + lines[next].baseline - start);
            drawn = view.layout()->drawLine(cr, next);
        }
        cairo_restore(cr);
        cairo_show_page(cr);
        drawn = drawn && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }
    drawn = drawn && next == lines.size();
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    drawn = drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return drawn && !writer.failed;
}

}  // namespace appkit
