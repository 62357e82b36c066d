/*
 * Builds a print operation from HTML. The reader turns the HTML into a text storage, and a copy of
 * the shared print info gets the fixed page set-up. A text view, sized to the printable width and
 * then to the text's height, holds the text. With a save path, the job writes that file instead of
 * spooling.
 */
#include "audio/desktop/print/print_operation.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/appearance.h"
#include "platform/appkit/color.h"

namespace tessel::print {

std::shared_ptr<appkit::NSPrintOperation> printOperation(
    const std::string& html, const std::string& title, const std::optional<std::string>& savePath) {
    auto text = appkit::NSTextStorage::initWithHTML(html, appkit::NSUTF8StringEncoding);
    if (!text) return nullptr;

    auto info = appkit::NSPrintInfo::sharedPrintInfoCopy();
    if (!info) info = std::make_shared<appkit::NSPrintInfo>();
    info->setHorizontalPagination(appkit::NSPrintingPaginationMode::fit);
    info->setVerticalPagination(appkit::NSPrintingPaginationMode::automatic);
    info->setHorizontallyCentered(false);
    info->setVerticallyCentered(false);
    info->setTopMargin(kPageMargin);
    info->setBottomMargin(kPageMargin);
    info->setLeftMargin(kPageMargin);
    info->setRightMargin(kPageMargin);
    if (savePath) {
        info->setJobDisposition(appkit::NSPrintSaveJob);
        info->setJobSavingURL(*savePath);
    }

    // For example, US Letter's 612 points less two 42-point margins gives 528, while paper 283
    // points wide would give 199, so 200 is used.
    const double width = std::max(
        info->paperSize().width - info->leftMargin() - info->rightMargin(), kMinimumTextWidth);
    auto view = appkit::NSTextView::create({0, 0, width, kMinimumTextHeight});
    // Printed on white paper, whatever the screen's mode.
    view->setAppearance(appkit::NSAppearance(appkit::NSAppearanceNameAqua));
    view->setEditable(false);
    view->setDrawsBackground(true);
    view->setBackgroundColor(appkit::NSColor::colorWithSRGBRed(1, 1, 1, 1));
    // With no inset or padding, the text fills exactly the width computed above.
    view->setTextContainerInset({0, 0});
    view->textContainer().lineFragmentPadding = 0;
    view->textContainer().widthTracksTextView = true;
    view->setVerticallyResizable(true);
    view->setTextStorage(std::move(*text));
    // Layout must finish before the used height is read, so the frame can take that height rounded
    // up, never below the minimum.
    view->ensureLayoutForTextContainer();
    const double used = std::ceil(view->usedRectForTextContainer().height);
    view->setFrame({0, 0, width, std::max(used, kMinimumTextHeight)});

    auto operation = appkit::NSPrintOperation::printOperationWithView(view, info);
    operation->setJobTitle(title);
    operation->printPanel().setOptions(operation->printPanel().options() | kPrintPanelOptions);
    return operation;
}

}  // namespace tessel::print
