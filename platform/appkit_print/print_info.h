#pragma once
// AppKit's print settings, as far as the system uses them: the paper, the margins, pagination
// and centring, and the job's disposition with the file it saves to.
//
// Thread safety: as in AppKit, print info belongs to the main thread; the shared one is guarded
// so that tests may set its paper from any thread (control.h).

#include <memory>
#include <string>

namespace appkit {

struct NSSize {
    double width = 0, height = 0;
};

// How the content is spread over pages along one axis.
enum class NSPrintingPaginationMode : long { automatic = 0, fit = 1, clip = 2 };

// The job's dispositions.
inline constexpr char NSPrintSpoolJob[] = "NSPrintSpoolJob";
inline constexpr char NSPrintSaveJob[] = "NSPrintSaveJob";

// US Letter in points: the paper of a fresh print info in the United States locale.
inline constexpr NSSize kUSLetterPaper{612, 792};
// AppKit's default margins in points: 72 at the sides, 90 at the top and bottom.
inline constexpr double kDefaultSideMargin = 72;
inline constexpr double kDefaultEndMargin = 90;

class NSPrintInfo {
public:
    NSPrintInfo() = default;
    NSPrintInfo(const NSPrintInfo&) = default;
    NSPrintInfo& operator=(const NSPrintInfo&) = default;

    // The application's shared settings: a snapshot, as AppKit's copy of them.
    static std::shared_ptr<NSPrintInfo> sharedPrintInfoCopy();

    NSSize paperSize() const { return paperSize_; }
    void setPaperSize(NSSize size) { paperSize_ = size; }
    double topMargin() const { return top_; }
    double bottomMargin() const { return bottom_; }
    double leftMargin() const { return left_; }
    double rightMargin() const { return right_; }
    void setTopMargin(double value) { top_ = value; }
    void setBottomMargin(double value) { bottom_ = value; }
    void setLeftMargin(double value) { left_ = value; }
    void setRightMargin(double value) { right_ = value; }

    NSPrintingPaginationMode horizontalPagination() const { return horizontal_; }
    NSPrintingPaginationMode verticalPagination() const { return vertical_; }
    void setHorizontalPagination(NSPrintingPaginationMode mode) { horizontal_ = mode; }
    void setVerticalPagination(NSPrintingPaginationMode mode) { vertical_ = mode; }
    bool isHorizontallyCentered() const { return horizontallyCentered_; }
    bool isVerticallyCentered() const { return verticallyCentered_; }
    void setHorizontallyCentered(bool value) { horizontallyCentered_ = value; }
    void setVerticallyCentered(bool value) { verticallyCentered_ = value; }

    // NSPrintSpoolJob (to a printer, the default) or NSPrintSaveJob (to jobSavingURL).
    const std::string& jobDisposition() const { return jobDisposition_; }
    void setJobDisposition(std::string disposition) { jobDisposition_ = std::move(disposition); }
    // The file a save job writes, as a file-system path (the file URL's path); empty when unset.
    const std::string& jobSavingURL() const { return jobSavingURL_; }
    void setJobSavingURL(std::string path) { jobSavingURL_ = std::move(path); }

private:
    NSSize paperSize_ = kUSLetterPaper;
    double top_ = kDefaultEndMargin, bottom_ = kDefaultEndMargin;
    double left_ = kDefaultSideMargin, right_ = kDefaultSideMargin;
    NSPrintingPaginationMode horizontal_ = NSPrintingPaginationMode::clip;
    NSPrintingPaginationMode vertical_ = NSPrintingPaginationMode::automatic;
    bool horizontallyCentered_ = true, verticallyCentered_ = true;
    std::string jobDisposition_ = NSPrintSpoolJob;
    std::string jobSavingURL_;
};

}  // namespace appkit
