#include "platform/appkit_print/print_operation.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/recent_records.h"
#include "platform/appkit_print/control.h"
#include "platform/appkit_print/text_layout.h"
#include "platform/foundation/dispatch_queue.h"

namespace appkit {
namespace {

struct PanelLog {
    tessel::Mutex mutex_;
    tessel::RecentRecords<print_control::PrintPanel> panels GUARDED_BY(mutex_);

    static PanelLog& get() {
        static PanelLog* log = new PanelLog;
        return *log;
    }
};

void recordPanel(print_control::PrintPanel panel) {
    panel.onMainThread = foundation::DispatchQueue::main().isCurrent();
    PanelLog& log = PanelLog::get();
    tessel::MutexLock lock(log.mutex_);
    log.panels.add(std::move(panel));
}

// Where each page starts, in view points: a page ends before the first line that would cross
// its bottom, unless that line starts the page (a line taller than a page is cut, as AppKit
// does).
std::vector<double> pageStarts(const std::vector<NSLineFragment>& lines, double pageHeight) {
    std::vector<double> starts{0};
    for (const NSLineFragment& line : lines) {
        if (line.top + line.height - starts.back() > pageHeight && line.top > starts.back()) {
            starts.push_back(line.top);
        }
    }
    return starts;
}

// The file the PDF is written to before it is renamed over the target. Its name is short
// (".print-" and six random characters), so any target name the file system takes leaves room
// for it, and it lies in the target's folder, so the rename replaces the target at once.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) {
        const std::size_t slash = target.rfind('/');
        path_ = (slash == std::string::npos ? std::string("./") : target.substr(0, slash + 1)) +
                ".print-XXXXXX";
        fd_ = mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) path_.clear();
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        auto* file = static_cast<TemporaryFile*>(closure);
        while (length > 0) {
            const ssize_t written = ::write(file->fd_, data, length);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                file->failed_ = true;
                return CAIRO_STATUS_WRITE_ERROR;
            }
            data += written;
            length -= static_cast<unsigned int>(written);
        }
        return CAIRO_STATUS_SUCCESS;
    }
    // Makes the written file the target's with the permissions it is due; true when it now is.
    bool commit(const std::string& target, mode_t mode) {
        if (failed_ || ::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) return false;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return false;
        if (::rename(path_.c_str(), target.c_str()) != 0) return false;
        path_.clear();
        return true;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool failed_ = false;
};

// The process's file-creation mask, read without changing it (umask() would, for a moment, for
// every thread).
mode_t processUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) return mode_t(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;  // the usual default, for kernels that do not report it
}

// The permissions the PDF gets at the target: those of the file it replaces, or those of a
// newly created file. None when the target may not be replaced: an existing target that is not
// a regular file, or one the process may not write (the rename into place would otherwise
// replace a file its owner made read-only).
std::optional<mode_t> targetMode(const std::string& target) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) != 0) {
        if (errno != ENOENT) return std::nullopt;
        return mode_t(0666 & ~processUmask());
    }
    if (!S_ISREG(existing.st_mode)) return std::nullopt;
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return std::nullopt;
    return mode_t(existing.st_mode & 07777);
}

bool writePDF(NSTextView& view, const NSPrintInfo& info, const std::string& title) {
    const std::string& target = info.jobSavingURL();
    const NSSize paper = info.paperSize();
    const double printableWidth = paper.width - info.leftMargin() - info.rightMargin();
    const double printableHeight = paper.height - info.topMargin() - info.bottomMargin();
    if (target.empty() || !(printableWidth > 0) || !(printableHeight > 0)) return false;
    const NSRect frame = view.frame();
    double scale = 1;
    if (info.horizontalPagination() == NSPrintingPaginationMode::fit && frame.width > 0 &&
        frame.width > printableWidth) {
        scale = printableWidth / frame.width;
    }
    const double pageHeight = printableHeight / scale;
    const std::vector<NSLineFragment>& lines = view.lineFragments();
    // Text pango could not lay out would be missing from the PDF: no PDF rather than a short one.
    if (!view.layout()->complete()) return false;
    const std::optional<mode_t> mode = targetMode(target);
    if (!mode) return false;
    const std::vector<double> starts = pageStarts(lines, pageHeight);
    const double textLeft =
        view.textContainerInset().width + view.textContainer().lineFragmentPadding;
    const double textTop = view.textContainerInset().height;

    TemporaryFile file(target);
    if (!file.ok()) return false;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(&TemporaryFile::write, &file,
                                                                   paper.width, paper.height);
    if (!title.empty())
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_t* cr = cairo_create(surface);
    std::size_t next = 0;
    for (std::size_t page = 0; page < starts.size(); ++page) {
        const double start = starts[page];
        const double end = page + 1 < starts.size() ? starts[page + 1] : frame.height + pageHeight;
        cairo_save(cr);
        cairo_translate(cr, info.leftMargin(), info.topMargin());
        cairo_scale(cr, scale, scale);
        cairo_rectangle(cr, 0, 0, frame.width, pageHeight);
        cairo_clip(cr);
        if (view.drawsBackground()) {
            // A system colour resolves for the view's own appearance, as AppKit draws it.
            std::optional<NSColorComponents> fill;
            auto resolve = [&] { fill = view.backgroundColor().colorUsingSRGBColorSpace(); };
            if (view.appearance()) {
                view.appearance()->performAsCurrentDrawingAppearance(resolve);
            } else {
                resolve();
            }
            if (fill) cairo_set_source_rgba(cr, fill->red, fill->green, fill->blue, fill->alpha);
            cairo_rectangle(cr, 0, 0, frame.width, std::min(pageHeight, frame.height - start));
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (; next < lines.size() && lines[next].top < end; ++next) {
            cairo_move_to(cr, textLeft, textTop + lines[next].baseline - start);
            view.layout()->drawLine(cr, next);
        }
        cairo_restore(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const bool drawn =
        next == lines.size() && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return drawn && file.commit(target, *mode);
}

}  // namespace

std::shared_ptr<NSPrintOperation> NSPrintOperation::printOperationWithView(
    std::shared_ptr<NSTextView> view, std::shared_ptr<NSPrintInfo> printInfo) {
    return std::shared_ptr<NSPrintOperation>(
        new NSPrintOperation(std::move(view), std::move(printInfo)));
}

NSPrintOperation::NSPrintOperation(std::shared_ptr<NSTextView> view,
                                   std::shared_ptr<NSPrintInfo> printInfo)
    : view_(std::move(view)), printInfo_(std::move(printInfo)) {}

bool NSPrintOperation::runOperation() {
    if (showsPrintPanel_) {
        recordPanel({print_control::PrintPanel::Kind::applicationModal, panel_.options(), nullptr,
                     jobTitle_, view_ ? view_->frame().width : 0});
        return false;  // the simulated user closes the panel without printing
    }
    return runJob();
}

void NSPrintOperation::runOperationModalForWindow(const std::shared_ptr<NSWindow>& window) {
    recordPanel({print_control::PrintPanel::Kind::sheet, panel_.options(), window.get(), jobTitle_,
                 view_ ? view_->frame().width : 0});
}

bool NSPrintOperation::runJob() {
    if (!view_ || !printInfo_ || printInfo_->jobDisposition() != NSPrintSaveJob) return false;
    return writePDF(*view_, *printInfo_, jobTitle_);
}

namespace print_control {

std::vector<PrintPanel> printPanels() {
    PanelLog& log = PanelLog::get();
    tessel::MutexLock lock(log.mutex_);
    return log.panels.all();
}

void clearPrintPanels() {
    PanelLog& log = PanelLog::get();
    tessel::MutexLock lock(log.mutex_);
    log.panels.clear();
}

}  // namespace print_control
}  // namespace appkit
