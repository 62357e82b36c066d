#pragma once
// Test control of the simulated printing. Deliverables never include this header.
// Every function is thread-safe.

#include <string>
#include <vector>

#include "platform/appkit_print/print_info.h"

namespace appkit {
class NSWindow;
}

namespace appkit::print_control {

// Sets the paper of the shared print info (US Letter until set).
void setPaperSize(NSSize size);
// Back to a fresh shared print info (US Letter, AppKit's default margins).
void resetPrintInfo();

struct PrintPanel {
    enum class Kind { sheet, applicationModal };
    Kind kind = Kind::applicationModal;
    unsigned long options = 0;
    const NSWindow* window = nullptr;  // the window a sheet attached to; identity only
    std::string jobTitle;
    double viewWidth = 0;  // the printed view's width
    bool onMainThread = false;
};
// The print panels shown since the last clear, in order: the last 256 of them.
std::vector<PrintPanel> printPanels();
void clearPrintPanels();

}  // namespace appkit::print_control
