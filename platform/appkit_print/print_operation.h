#pragma once
// AppKit's print operation, as far as the system uses it: a view printed with print settings,
// either through the print panel (as a sheet on a window or application-modal) or silently.
//
// On this machine there is no print dialog and no printer. The panel is simulated: it is
// recorded (control.h) and the user closes it without printing. A job spooled to a printer
// fails, as with no printer installed. A save job writes the view as PDF (cairo's PDF surface)
// to the saving URL, one page after another, breaking pages only between lines; it writes a
// temporary file beside the target and renames it into place, so a failure leaves no partial
// file and an existing file is replaced whole, keeping its permissions (a new file gets those
// the process's file-creation mask gives). A target that exists but is not a regular file, or
// that the process may not write, is left alone and the job fails; so does a job whose text
// could not all be laid out, rather than writing a PDF that lacks some of it.
//
// Thread safety: as in AppKit, print operations belong to the main thread.

#include <memory>
#include <string>

#include "platform/appkit/window.h"
#include "platform/appkit_print/print_info.h"
#include "platform/appkit_print/text_view.h"

namespace appkit {

// Print-panel options: the controls it shows.
inline constexpr unsigned long NSPrintPanelShowsCopies = 0x1;
inline constexpr unsigned long NSPrintPanelShowsPageRange = 0x2;
inline constexpr unsigned long NSPrintPanelShowsPaperSize = 0x4;
inline constexpr unsigned long NSPrintPanelShowsOrientation = 0x8;
inline constexpr unsigned long NSPrintPanelShowsScaling = 0x10;
inline constexpr unsigned long NSPrintPanelShowsPreview = 0x20000;

class NSPrintPanel {
public:
    unsigned long options() const { return options_; }
    void setOptions(unsigned long options) { options_ = options; }

private:
    unsigned long options_ = 0;
};

class NSPrintOperation {
public:
    // An operation printing the view with the settings.
    static std::shared_ptr<NSPrintOperation> printOperationWithView(
        std::shared_ptr<NSTextView> view, std::shared_ptr<NSPrintInfo> printInfo);
    NSPrintOperation(const NSPrintOperation&) = delete;
    NSPrintOperation& operator=(const NSPrintOperation&) = delete;

    const std::shared_ptr<NSTextView>& view() const { return view_; }
    const std::shared_ptr<NSPrintInfo>& printInfo() const { return printInfo_; }
    // The job's name, shown by the panel and stored as a saved PDF's title.
    const std::string& jobTitle() const { return jobTitle_; }
    void setJobTitle(std::string title) { jobTitle_ = std::move(title); }
    NSPrintPanel& printPanel() { return panel_; }
    bool showsPrintPanel() const { return showsPrintPanel_; }
    void setShowsPrintPanel(bool shows) { showsPrintPanel_ = shows; }
    bool showsProgressPanel() const { return showsProgressPanel_; }
    void setShowsProgressPanel(bool shows) { showsProgressPanel_ = shows; }

    // Runs the job, first through an application-modal panel when showsPrintPanel. True when
    // the job was done: a save job whose PDF was written. False when the user closed the panel,
    // the job went to a printer (none exists), the paper leaves no printable area or the file
    // could not be written. Main thread only.
    bool runOperation();
    // Shows the panel as a sheet on the window and returns; the user closes it without
    // printing. Main thread only.
    void runOperationModalForWindow(const std::shared_ptr<NSWindow>& window);

private:
    NSPrintOperation(std::shared_ptr<NSTextView> view, std::shared_ptr<NSPrintInfo> printInfo);
    bool runJob();
    std::shared_ptr<NSTextView> view_;
    std::shared_ptr<NSPrintInfo> printInfo_;
    std::string jobTitle_;
    NSPrintPanel panel_;
    bool showsPrintPanel_ = true;
    bool showsProgressPanel_ = true;
};

}  // namespace appkit
