#pragma once
// The user-interface request state the JVM's threads and the main thread share: one lock,
// `uiLock`, guards all of it, and is held only while a value is read or replaced, never while
// AppKit is called. State that only the main thread touches lives beside the code that uses it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "platform/appkit/application.h"

namespace tessel::ui {

// A title translation of the application menu: an item titled `from` becomes `to`.
struct TitlePair {
    std::string from, to;
    bool operator==(const TitlePair&) const = default;
};

struct UiState {
    tessel::Mutex uiLock;

    // The look: set once by nb_ui_start, then replaced by each snapshot.
    bool uiStarted GUARDED_BY(uiLock) = false;
    std::vector<std::int32_t> snapshotColors GUARDED_BY(uiLock);
    std::int32_t snapshotFlags GUARDED_BY(uiLock) = 0;
    std::int32_t snapshotVersion GUARDED_BY(uiLock) = 0;

    // The application menu's requests.
    std::vector<TitlePair> menuTitles GUARDED_BY(uiLock);
    std::string menuWindowTitle GUARDED_BY(uiLock);
    std::string menuHelpTitle GUARDED_BY(uiLock);
    bool menuPending GUARDED_BY(uiLock) = false;
    std::map<std::string, std::string> extraTitles GUARDED_BY(uiLock);
    std::map<std::string, std::int32_t> extraRequests GUARDED_BY(uiLock);

    // Per window title and feature: 0 pending, 1 applied, -1 failed; no entry reads 0.
    std::map<std::string, std::int32_t> materialStates GUARDED_BY(uiLock);
    std::map<std::string, std::int32_t> zoomStates GUARDED_BY(uiLock);
    std::map<std::string, std::int32_t> floatStates GUARDED_BY(uiLock);

    // The last finished accessibility dump; none while one runs or before the first.
    std::optional<std::string> axDump GUARDED_BY(uiLock);
};

// The process's one state, created on first use and never destroyed.
UiState& uiState();

// Runs the block on the main thread once the application object exists (never blocks).
inline void whenAppReady(std::function<void(appkit::NSApplication&)> block) {
    appkit::whenApplicationReady(std::move(block));
}

}  // namespace tessel::ui
