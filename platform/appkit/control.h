#pragma once
// Test control of the simulated workspace. Deliverables never include this header.
// Every function is thread-safe.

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

}  // namespace appkit::control
