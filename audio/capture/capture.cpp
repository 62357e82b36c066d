/*
 * Opening builds a SystemTap or a Microphone, opens it and, on success, enrolls it in the shared
 * `captures()` registry, whose number becomes the caller's handle. Every later call looks its
 * handle up there and works on the capture's ChunkQueue, so an unknown or closed handle gets the
 * fallback answer. A failed open stops the object and returns a negative status without touching
 * the registry.
 */
#include "audio/capture/capture.h"

#include <memory>
#include <string>

#include "audio/capture/microphone.h"
#include "audio/capture/system_tap.h"

namespace tessel::capture {

namespace {

// Returned by the openers when the registry can issue no further handle.
constexpr std::int32_t kNoHandleLeft = -1;

// Openers report a failing platform status as a negative value.
std::int32_t negative(std::int32_t status) {
    // Callers pass only non-zero statuses: 5 becomes -5, and -4 stays -4.
    return status < 0 ? status : -status;
}

// A non-positive handle means the registry refused the capture, so it is stopped and no platform
// objects are left running.
std::int32_t enroll(const std::shared_ptr<Capture>& capture) {
    const std::int32_t handle = captures().add(capture);
    if (handle > 0) return handle;
    capture->stop();
    return kNoHandleLeft;
}

}  // namespace

std::int32_t nbTapOpen(const char* prefix) {
    auto tap = std::make_shared<SystemTap>();
    // A null prefix counts as the empty text, which taps all system output.
    const std::int32_t status = tap->open(prefix != nullptr ? prefix : "");
    if (status != 0) {
        // Stopping after a failed open tears down whatever was half built; the tests check that no
        // tap, aggregate device or engine remains.
        tap->stop();
        return negative(status);
    }
    return enroll(tap);
}

std::int32_t nbMicOpen(const char* uid) {
    auto microphone = std::make_shared<Microphone>(std::string(uid != nullptr ? uid : ""));
    const std::int32_t status = microphone->open();
    if (status != 0) {
        microphone->stop();
        return negative(status);
    }
    return enroll(microphone);
}

double nbCaptureRate(std::int32_t handle) {
    auto capture = captures().get<Capture>(handle);
    return capture ? capture->queue().rate() : 0.0;
}

std::int32_t nbCaptureRead(std::int32_t handle, float* buffer, std::int32_t capacity,
                           std::uint64_t* endNanos) {
    auto capture = captures().get<Capture>(handle);
    if (!capture) return -1;
    // The status is checked before the buffer, so a failed capture reports its status even when
    // given null pointers.
    if (const std::int32_t status = capture->status(); status != 0) return status;
    if (buffer == nullptr || endNanos == nullptr) return 0;
    return std::int32_t(capture->queue().pop(buffer, capacity, endNanos));
}

std::int64_t nbCaptureDropped(std::int32_t handle) {
    auto capture = captures().get<Capture>(handle);
    return capture ? capture->queue().dropped() : 0;
}

void nbCaptureClose(std::int32_t handle) {
    // The handle leaves the registry before the capture stops, so later lookups answer -1 while
    // reads already holding a reference finish on it.
    auto removed = std::dynamic_pointer_cast<Capture>(captures().remove(handle));
    if (removed) removed->stop();
}

}  // namespace tessel::capture
