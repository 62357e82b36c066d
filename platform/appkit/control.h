#pragma once
// Test control of the simulated AppKit. Deliverables never include this header.
// Every function is thread-safe; those that change the application run their change on the
// main queue and return once it is made (so they must not be called from a block that the main
// queue is running while another thread waits for that block).

#include <cstddef>
#include <string>
#include <vector>

namespace appkit::control {

struct OpenedURL {
    std::string url;            // the URL's text as the workspace received it
    bool onMainThread = false;  // whether it was opened from the main queue
};

// Every URL opened since the last reset, in order.
std::vector<OpenedURL> openedURLs();

void reset();

// ---- The application object ---------------------------------------------------------------
// Creates the shared application object (no menus, light appearance, full keyboard access
// off); does nothing when it exists. Blocks waiting for it run on the main queue's next check.
void createApplication();
// Destroys the shared application object; later requests wait for a new one.
void destroyApplication();
// Blocks that wait for the application object and have not run yet.
std::size_t applicationWaiters();

}  // namespace appkit::control
