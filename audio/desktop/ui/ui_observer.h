#pragma once
// The observers of the user interface: nb_ui_start installs them once per process, once the
// application object exists, and takes the first snapshot. They only queue work on the main
// queue: a new snapshot when the look may have changed, a menu pass when the main menu or the
// application menu changed or a window became key.

#include <memory>

#include "platform/appkit/application.h"
#include "platform/foundation/notification_center.h"

namespace tessel::ui {

class UiObserver {
public:
    // The process's one observer, made on first use.
    static UiObserver& shared();

    // Queues a new snapshot on the main queue (any thread).
    void lookChanged();
    // Schedules a menu pass when the notification's menu is the main menu or the application
    // menu (main thread, where AppKit posts it).
    void menuChanged(const foundation::Notification& notification);
    // Schedules a menu pass (a window became key).
    void windowChanged();

    // Observes the application's appearance, registers for the notifications and takes the
    // first snapshot (main thread).
    void startPass(appkit::NSApplication& application);

private:
    UiObserver() = default;
    // The observation of the effective appearance; touched on the main thread only.
    std::unique_ptr<appkit::KeyValueObservation> appearance_;
};

// Installs the observers and takes the first snapshot once the application object exists;
// only the first call in a process does anything. Returns at once.
void nbUiStart();

}  // namespace tessel::ui
