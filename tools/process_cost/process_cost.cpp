/*
 * Runs work in a forked child and sends its result back through a pipe. The child runs prepare,
 * then times work between two getrusage calls, and writes one whole ProcessCost. The parent waits
 * up to the limit; on a timeout, crash or short read it returns the default, unfinished cost and
 * kills the child.
 */
#include "tools/process_cost/process_cost.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessel::testing {

ProcessCost costInChild(const std::function<bool()>& work, std::chrono::seconds limit,
                        const std::function<void()>& prepare) {
    ProcessCost cost;
    int channel[2];
    if (pipe(channel) != 0) return cost;
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return cost;
    }
    if (child == 0) {
        close(channel[0]);
        if (prepare) prepare();
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        ProcessCost measured;
        measured.answer = work();
        getrusage(RUSAGE_SELF, &after);
        // Subtracting the earlier peak leaves out what prepare and the inherited parent memory
        // already reached.
        measured.peakGrowthKb = after.ru_maxrss - before.ru_maxrss;
        measured.finished = true;
        const bool sent = write(channel[1], &measured, sizeof measured) == sizeof measured;
        // _exit keeps the child from flushing stdio buffers copied from the parent.
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    pollfd ready{channel[0], POLLIN, 0};
    const int waited =
        poll(&ready, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()));
    // A child that dies closes the pipe, so poll returns 1 but read gets 0 bytes.
    if (waited != 1 || read(channel[0], &cost, sizeof cost) != sizeof cost) {
        cost = ProcessCost{};
        kill(child, SIGKILL);
    }
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return cost;
}

}  // namespace tessel::testing
