#pragma once
// What a piece of work costs, measured in a process of its own: the test's process keeps its
// memory high-water mark from earlier work, and a runaway must not take the test run down.

#include <chrono>
#include <functional>

namespace tessel::testing {

struct ProcessCost {
    bool finished = false;  // the child ran the work to its end within the time limit
    bool answer = false;    // what the work returned
    long peakGrowthKb = 0;  // the growth of the child's peak resident memory during the work
};

// Runs `work` in a forked child, after `prepare` (not measured: what a process does once, such
// as loading a library's data); a child still running after `limit` (a guard against hangs, not
// a measure) is killed and reported unfinished.
ProcessCost costInChild(const std::function<bool()>& work,
                        std::chrono::seconds limit = std::chrono::seconds(120),
                        const std::function<void()>& prepare = {});

}  // namespace tessel::testing
