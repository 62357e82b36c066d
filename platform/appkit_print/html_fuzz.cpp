// Any bytes as HTML through printing's reader and layout: the scan of its bounds, the HTML
// Standard's parsing, the text and runs made of the tree, and the text laid out at the width of
// US Letter less the margins, every line measured and placed.
#include "platform/appkit_print/text_layout.h"
#include "platform/appkit_print/text_storage.h"
#include "platform/appkit_print/text_view.h"

// fontconfig keeps the fonts it has read for the process's life.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    auto text = appkit::NSTextStorage::initWithHTML(html, appkit::NSUTF8StringEncoding);
    if (!text) return 0;
    auto view = appkit::NSTextView::create({0, 0, 528, 10});
    view->textContainer().lineFragmentPadding = 0;
    view->setTextStorage(std::move(*text));
    view->ensureLayoutForTextContainer();
    (void)view->lineFragments();
    return 0;
}
