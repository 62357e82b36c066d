#include "audio/desktop/print/print.h"

#include <unistd.h>

#include <utility>

#include "audio/desktop/print/print_operation.h"
#include "audio/jni/utf.h"
#include "platform/appkit/application.h"
#include "platform/appkit/running_application.h"
#include "platform/appkit/window.h"
#include "platform/foundation/dispatch_queue.h"

namespace tessel::print {
namespace {

// The path a file URL made from the text names: relative paths resolve against the working
// directory, as a file URL's do.
std::string fileURLPath(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    std::string directory(4096, '\0');
    if (::getcwd(directory.data(), directory.size()) == nullptr) return path;
    directory.resize(std::char_traits<char>::length(directory.c_str()));
    return path.empty() ? directory : directory + "/" + path;
}

}  // namespace

std::string textFromBytes(const std::uint8_t* bytes, std::int32_t length) {
    if (bytes == nullptr || length <= 0) return {};
    const std::string_view raw(reinterpret_cast<const char*>(bytes), std::size_t(length));
    return jni::utf8FromUtf16(jni::utf16FromUtf8(raw));
}

void showPrintPanel(std::string html, std::string title) {
    appkit::whenApplicationReady(
        [html = std::move(html), title = std::move(title)](appkit::NSApplication& application) {
            auto operation = printOperation(html, title);
            if (!operation) return;
            operation->setShowsPrintPanel(true);
            operation->setShowsProgressPanel(true);
            if (auto current = appkit::NSRunningApplication::currentApplication()) {
                current->activateWithOptions(kActivateIgnoringOtherApps);
            }
            auto window = application.keyWindow();
            if (!window) window = application.mainWindow();
            if (!window || window->attachedSheet()) {
                operation->runOperation();
            } else {
                operation->runOperationModalForWindow(window);
            }
        });
}

bool exportPDF(const std::string& html, const std::string& title, const std::string& path) {
    // A file URL cannot name a path with a NUL in it; the file system would read the path only
    // up to it and write another file.
    if (path.find('\0') != std::string::npos) return false;
    const std::string target = fileURLPath(path);
    bool written = false;
    auto run = [&] {
        auto operation = printOperation(html, title, target);
        if (!operation) return;
        operation->setShowsPrintPanel(false);
        operation->setShowsProgressPanel(false);
        written = operation->runOperation();
    };
    foundation::DispatchQueue& main = foundation::DispatchQueue::main();
    if (main.isCurrent()) {
        run();
    } else {
        main.sync(run);
    }
    return written;
}

}  // namespace tessel::print
