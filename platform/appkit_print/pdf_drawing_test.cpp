#include "platform/appkit_print/pdf_drawing.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/appkit_print/text_storage.h"

// Fontconfig keeps its configuration and font patterns for the life of the process (freed only
// by FcFini, which nothing may call while pango's font maps live), so the leak checker of the
// sanitised builds is told to pass over memory fontconfig allocated.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// Pango starts fontconfig on a thread of its own and hands the result over with glib's futex
// locks, which the thread checker cannot see; races reported inside those libraries are that
// hand-over.
extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\nrace:libglib-2.0.so\nrace:libpango-1.0.so\n"
           "race:libpangoft2-1.0.so\nrace:libpangocairo-1.0.so\n";
}

namespace appkit {
namespace {

// A document of a few pages laid out on US Letter with 42-point margins.
std::shared_ptr<NSTextView> pages() {
    std::string html;
    for (int i = 0; i < 300; ++i) html += "<p>paragraph " + std::to_string(i) + "</p>";
    auto text = NSTextStorage::initWithHTML(html, NSUTF8StringEncoding);
    auto view = NSTextView::create({0, 0, 528, 10});
    view->textContainer().lineFragmentPadding = 0;
    view->setTextStorage(std::move(*text));
    view->setFrame({0, 0, 528, view->usedRectForTextContainer().height});
    return view;
}

NSPrintInfo letter() {
    NSPrintInfo info;
    info.setPaperSize({612, 792});
    for (auto set : {&NSPrintInfo::setTopMargin, &NSPrintInfo::setBottomMargin,
                     &NSPrintInfo::setLeftMargin, &NSPrintInfo::setRightMargin}) {
        (info.*set)(42);
    }
    return info;
}

struct Sink {
    std::string bytes;
    std::size_t failAfter = std::string::npos;  // bytes accepted before every write fails
    static cairo_status_t write(void* self, const unsigned char* data, unsigned int length) {
        auto* sink = static_cast<Sink*>(self);
        if (sink->bytes.size() + length > sink->failAfter) return CAIRO_STATUS_WRITE_ERROR;
        sink->bytes.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    }
};

TEST(PdfDrawingTest, SucceedsOnlyWhenEveryPageWasDrawnAndWritten) {
    auto view = pages();
    Sink whole;
    ASSERT_TRUE(drawPDF(*view, letter(), "t", &Sink::write, &whole));
    EXPECT_EQ(whole.bytes.rfind("%PDF-", 0), 0u);
    EXPECT_NE(whole.bytes.find("%%EOF"), std::string::npos);
    // A write that fails part of the way, early or at the very end, fails the drawing.
    for (std::size_t failAfter : {std::size_t(0), whole.bytes.size() / 2, whole.bytes.size() - 1}) {
        SCOPED_TRACE(failAfter);
        Sink failing{"", failAfter};
        EXPECT_FALSE(drawPDF(*view, letter(), "t", &Sink::write, &failing));
    }
    // Paper that leaves no printable area.
    NSPrintInfo narrow = letter();
    narrow.setPaperSize({80, 792});
    Sink none;
    EXPECT_FALSE(drawPDF(*view, narrow, "t", &Sink::write, &none));
}

}  // namespace
}  // namespace appkit
