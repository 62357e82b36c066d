#include "audio/desktop/print/print_operation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/appkit_print/control.h"
#include "platform/foundation/dispatch_queue.h"

// Fontconfig keeps its configuration and font patterns for the life of the process (freed only
// by FcFini, which nothing may call while pango's font maps live), so the leak checker of the
// sanitised builds is told to pass over memory fontconfig allocated. Cairo 1.16 loses a small
// block (24 bytes) when it subsets a CFF font with CID keys, as Unifont's plane-1 font is, at the
// end of each PDF that uses it; its library has no symbols to name the place more narrowly.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libcairo.so\n";
}

// Pango starts fontconfig on a thread of its own and hands the result over with glib's futex
// locks, which the thread checker cannot see; races reported inside those libraries are that
// hand-over.
extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\nrace:libglib-2.0.so\nrace:libpango-1.0.so\n"
           "race:libpangoft2-1.0.so\nrace:libpangocairo-1.0.so\n";
}

namespace tessel::print {
namespace {

class PrintOperationTest : public ::testing::Test {
protected:
    void TearDown() override { appkit::print_control::resetPrintInfo(); }

    // The operation made on the main queue, as the C interface makes it.
    static std::shared_ptr<appkit::NSPrintOperation> make(
        const std::string& html, const std::optional<std::string>& path = std::nullopt) {
        std::shared_ptr<appkit::NSPrintOperation> operation;
        foundation::DispatchQueue::main().sync(
            [&] { operation = printOperation(html, "Job", path); });
        return operation;
    }
};

TEST_F(PrintOperationTest, TextWidthFollowsThePaperDownToTheMinimum) {
    struct Case {
        double paperWidth, textWidth;
    } cases[] = {
        {612, 528},              // US Letter
        {595, 511},              // A4
        {300, 216}, {284, 200},  // exactly the minimum
        {283, 200},              // narrower: still the minimum
        {50, 200},               // narrower than its margins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paperWidth);
        appkit::print_control::setPaperSize({c.paperWidth, 792});
        auto operation = make("<p>text</p>");
        ASSERT_TRUE(operation);
        EXPECT_EQ(operation->view()->frame().width, c.textWidth);
    }
}

TEST_F(PrintOperationTest, AppliesThePageSetUpToACopyOfTheSharedPrintInfo) {
    auto shared = appkit::NSPrintInfo::sharedPrintInfoCopy();
    for (bool save : {false, true}) {
        SCOPED_TRACE(save);
        auto operation =
            make("<p>text</p>", save ? std::optional<std::string>("/tmp/out.pdf") : std::nullopt);
        ASSERT_TRUE(operation);
        const appkit::NSPrintInfo& info = *operation->printInfo();
        EXPECT_EQ(info.horizontalPagination(), appkit::NSPrintingPaginationMode::fit);
        EXPECT_EQ(info.verticalPagination(), appkit::NSPrintingPaginationMode::automatic);
        EXPECT_FALSE(info.isHorizontallyCentered());
        EXPECT_FALSE(info.isVerticallyCentered());
        for (double margin :
             {info.topMargin(), info.bottomMargin(), info.leftMargin(), info.rightMargin()}) {
            EXPECT_EQ(margin, 42);
        }
        EXPECT_EQ(info.jobDisposition(), save ? appkit::NSPrintSaveJob : appkit::NSPrintSpoolJob);
        EXPECT_EQ(info.jobSavingURL(), save ? "/tmp/out.pdf" : "");
        EXPECT_EQ(operation->jobTitle(), "Job");
        EXPECT_EQ(operation->printPanel().options() & kPrintPanelOptions, 0x2001FUL);
    }
    // The shared settings themselves are left as they were.
    auto after = appkit::NSPrintInfo::sharedPrintInfoCopy();
    EXPECT_EQ(after->topMargin(), shared->topMargin());
    EXPECT_EQ(after->leftMargin(), shared->leftMargin());
    EXPECT_EQ(after->horizontalPagination(), shared->horizontalPagination());
    EXPECT_EQ(after->jobDisposition(), appkit::NSPrintSpoolJob);
}

TEST_F(PrintOperationTest, TheViewIsALightWhiteUnpaddedTextAsHighAsItsText) {
    auto operation = make("<p>one</p><p>two</p><p>three</p>");
    ASSERT_TRUE(operation);
    appkit::NSTextView& view = *operation->view();
    ASSERT_TRUE(view.appearance().has_value());
    EXPECT_EQ(view.appearance()->name(), appkit::NSAppearanceNameAqua);
    EXPECT_FALSE(view.isEditable());
    EXPECT_TRUE(view.drawsBackground());
    auto white = view.backgroundColor().colorUsingSRGBColorSpace();
    ASSERT_TRUE(white);
    EXPECT_EQ(white->red + white->green + white->blue + white->alpha, 4);
    EXPECT_EQ(view.textContainerInset().width, 0);
    EXPECT_EQ(view.textContainerInset().height, 0);
    EXPECT_EQ(view.textContainer().lineFragmentPadding, 0);
    EXPECT_TRUE(view.textContainer().widthTracksTextView);
    EXPECT_TRUE(view.isVerticallyResizable());
    // Three lines: the height is the used height raised to a whole number.
    double used = 0;
    foundation::DispatchQueue::main().sync([&] { used = view.usedRectForTextContainer().height; });
    EXPECT_EQ(view.lineFragments().size(), 3u);
    EXPECT_GT(used, kMinimumTextHeight);
    EXPECT_EQ(view.frame().height, std::ceil(used));
    EXPECT_EQ(view.frame().y, 0);

    // A document with no text keeps the least height.
    auto empty = make("<html></html>");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->view()->frame().height, kMinimumTextHeight);
}

TEST_F(PrintOperationTest, NoOperationForHtmlTheReaderRejects) {
    EXPECT_FALSE(make(""));
    EXPECT_FALSE(make("   "));
    EXPECT_TRUE(make("x"));
}

}  // namespace
}  // namespace tessel::print
