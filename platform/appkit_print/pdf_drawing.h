#pragma once
// A text view's pages drawn as PDF with cairo, as a save job prints them: each page the paper's
// size, the view fit to the printable width, pages broken only between lines. Internal to the
// print stand-in (the print operation writes it to a file; the fuzz target into memory).
//
// Thread safety: as the view, the thread that made it.

#include <cairo.h>

#include <string>

#include "platform/appkit_print/print_info.h"
#include "platform/appkit_print/text_view.h"

namespace appkit {

// Draws the view's pages with the print info's paper and margins, the title as the document's
// title, and hands the PDF's bytes to write(closure, ...). True only when every line of the text
// was laid out and drawn and neither the drawing nor the writing failed; false also when the
// paper leaves no printable area. On false, what was written is no PDF to keep.
bool drawPDF(NSTextView& view, const NSPrintInfo& info, const std::string& title,
             cairo_write_func_t write, void* closure);

}  // namespace appkit
