#pragma once
// The simulated application as the user-interface tests need it: a menu bar like the JVM
// toolkit's, reads of menus on the main thread, and waits until the main queue has run the
// work that requests queued.

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"

namespace tessel::ui::testing {

// Runs the main queue until the work queued so far, and the work that work queues at once, has
// run (a bounded number of rounds; delayed work is not waited for).
void settle();
// Waits (at most five seconds) until no block waits for the application object, then settles.
void awaitReady();

struct MenuBar {
    std::shared_ptr<appkit::NSMenu> main, app, window, help;
};
// Gives the application a main menu with the top-level items `top` (the first holds the
// application menu with `appItems`; items titled "Window" and "Help" hold menus of their own,
// and so does every other item) and returns its menus. Main thread or any thread.
MenuBar installMenuBar(const std::vector<std::string>& appItems,
                       const std::vector<std::string>& top = {"Demo", "File", "Window", "Help"});
// The titles and identifiers of a menu's items, read on the main thread.
std::vector<std::string> titles(const std::shared_ptr<appkit::NSMenu>& menu);
std::vector<std::string> identifiers(const std::shared_ptr<appkit::NSMenu>& menu);
// Chooses the menu's first item with the identifier, on the main thread.
void choose(const std::shared_ptr<appkit::NSMenu>& menu, const std::string& identifier);

}  // namespace tessel::ui::testing
