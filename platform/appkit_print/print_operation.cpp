#include "platform/appkit_print/print_operation.h"

#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/recent_records.h"
#include "platform/appkit_print/control.h"
#include "platform/appkit_print/pdf_drawing.h"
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
            if (written <= 0) return CAIRO_STATUS_WRITE_ERROR;
            data += written;
            length -= static_cast<unsigned int>(written);
        }
        return CAIRO_STATUS_SUCCESS;
    }
    // Makes the written file the target's with the permissions it is due; true when it now is.
    // Only for a file every write to which succeeded.
    bool commit(const std::string& target, mode_t mode) {
        if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) return false;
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
    if (target.empty()) return false;
    const std::optional<mode_t> mode = targetMode(target);
    if (!mode) return false;
    TemporaryFile file(target);
    if (!file.ok()) return false;
    return drawPDF(view, info, title, &TemporaryFile::write, &file) && file.commit(target, *mode);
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
