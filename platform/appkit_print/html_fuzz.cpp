// Any bytes as HTML through printing's reader, layout and drawing: the scan of its bounds, the
// HTML Standard's parsing, the text and runs made of the tree, the text laid out at the width of
// US Letter less the margins, and every page drawn as PDF into memory, which must succeed for
// every page the reader accepts (a drawing error would otherwise be a PDF with text missing).
#include <cstdlib>

#include "platform/appkit_print/pdf_drawing.h"
#include "platform/appkit_print/text_layout.h"
#include "platform/appkit_print/text_storage.h"
#include "platform/appkit_print/text_view.h"

// fontconfig keeps the fonts it has read for the process's life; cairo 1.16 loses a small block
// subsetting a CFF font with CID keys (Unifont's plane-1 font) at the end of each PDF.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libcairo.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    auto text = appkit::NSTextStorage::initWithHTML(html, appkit::NSUTF8StringEncoding);
    if (!text) return 0;
    auto view = appkit::NSTextView::create({0, 0, 528, 10});
    view->textContainer().lineFragmentPadding = 0;
    view->textContainer().widthTracksTextView = true;
    view->setTextStorage(std::move(*text));
    view->ensureLayoutForTextContainer();
    view->setFrame({0, 0, 528, std::max(10.0, view->usedRectForTextContainer().height)});
    if (!view->layout()->complete()) return 0;  // refused before drawing, as the export does
    appkit::NSPrintInfo info;
    info.setPaperSize({612, 792});
    info.setTopMargin(42);
    info.setBottomMargin(42);
    info.setLeftMargin(42);
    info.setRightMargin(42);
    info.setHorizontalPagination(appkit::NSPrintingPaginationMode::fit);
    auto discard = [](void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; };
    if (!appkit::drawPDF(*view, info, "fuzz", discard, nullptr)) std::abort();
    return 0;
}
