#pragma once
// AppKit's workspace, as far as the audio library uses it: opening a URL in the user's default
// handler for it.
//
// Thread safety: may be called from any thread; the system calls it on the main thread.
//
// On this machine nothing is opened: the workspace records each URL it was asked to open, which
// tests read through control.h.

#include "platform/foundation/url.h"

namespace appkit {

class NSWorkspace {
public:
    NSWorkspace(const NSWorkspace&) = delete;
    NSWorkspace& operator=(const NSWorkspace&) = delete;

    // The process's one workspace.
    static NSWorkspace& sharedWorkspace();

    // Opens the URL in the default handler of its scheme; true when a handler took it.
    bool openURL(const foundation::NSURL& url);

private:
    NSWorkspace() = default;
};

}  // namespace appkit
