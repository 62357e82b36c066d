#pragma once
// The print operation for an HTML document: the HTML read into text, laid out in a text view
// at the printable width of the shared paper, with the page set-up every print and export uses.
// Main thread only, as the views it makes.

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit_print/print_operation.h"

namespace tessel::print {

// Every margin of the printed page, in points: a little over half an inch.
inline constexpr double kPageMargin = 42;
// The text is never laid out narrower than this many points, however narrow the paper.
inline constexpr double kMinimumTextWidth = 200;
// The text view's height before layout and its least height after, in points.
inline constexpr double kMinimumTextHeight = 10;
// Controls added to the print panel's own: copies, page range, paper size, orientation,
// scaling and the preview.
inline constexpr unsigned long kPrintPanelOptions =
    appkit::NSPrintPanelShowsCopies | appkit::NSPrintPanelShowsPageRange |
    appkit::NSPrintPanelShowsPaperSize | appkit::NSPrintPanelShowsOrientation |
    appkit::NSPrintPanelShowsScaling | appkit::NSPrintPanelShowsPreview;

// The operation printing the HTML under the job title; with a save path, a save job writing
// that file. None when the HTML reader rejects the HTML.
std::shared_ptr<appkit::NSPrintOperation> printOperation(
    const std::string& html, const std::string& title,
    const std::optional<std::string>& savePath = std::nullopt);

}  // namespace tessel::print
