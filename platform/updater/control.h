#pragma once
// Test control of the simulated software-update framework. Deliverables never include this
// header. Every function is thread-safe.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace updater::control {

// A controller made since the last reset.
struct Controller {
    bool startingUpdater = false;
    bool hasUpdaterDelegate = false;
    bool hasUserDriverDelegate = false;
    bool madeOnMainThread = false;
};
std::vector<Controller> controllers();

// A user-initiated check since the last reset (the last 256 are kept).
struct Check {
    bool onMainThread = false;
    bool withoutSender = false;
};
std::vector<Check> checks();

// Forgets the controllers made and the checks; live controllers stay as they are.
void reset();

// As if the newest live controller's updater had installed the version: asks its delegate, on
// the main queue, whether to postpone the relaunch, handing it installHandler, and returns the
// answer. None when no controller lives or its delegate is gone. Must not be called from a block
// the main queue is running.
std::optional<bool> askToPostponeRelaunch(std::function<void()> installHandler,
                                          const std::string& version = "2.0");

}  // namespace updater::control
