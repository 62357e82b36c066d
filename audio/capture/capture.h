#pragma once
// Open audio captures: system taps and microphones, held in the `captures` registry under
// 32-bit handles and drained by the JVM.

#include <cstdint>

#include "audio/capture/chunk_queue.h"
#include "audio/capture/registry.h"

namespace tessel::capture {

// What both kinds of capture offer.
class Capture : public jni::Registered {
public:
    // The queue the capture's callback fills.
    virtual ChunkQueue& queue() = 0;
    // 0 while the capture works; otherwise reads report this value instead of samples. Read
    // without a lock.
    virtual std::int32_t status() const = 0;
    // Tears the capture's platform objects down; safe in any state and more than once.
    virtual void stop() = 0;
};

// A handle ≥ 1 for a tap on the output of the processes whose bundle identifier begins with
// the prefix (the empty text: all system output), or a negative status.
std::int32_t nbTapOpen(const char* prefix);
// A handle ≥ 1 for the input device with the UID (the empty text: the default input), or a
// negative status.
std::int32_t nbMicOpen(const char* uid);
// The capture's rate; 0 for an unknown handle.
double nbCaptureRate(std::int32_t handle);
// Samples written (at most the oldest chunk's), -1 for an unknown handle, or the capture's
// non-zero status; *endNanos gets the end of the last sample written.
std::int32_t nbCaptureRead(std::int32_t handle, float* buffer, std::int32_t capacity,
                           std::uint64_t* endNanos);
// Samples dropped so far; 0 for an unknown handle.
std::int64_t nbCaptureDropped(std::int32_t handle);
// Removes the handle and stops its capture; an unknown handle does nothing.
void nbCaptureClose(std::int32_t handle);

}  // namespace tessel::capture
