#pragma once
// Test control of the simulated capture authorisation. Deliverables never include this header.
//
// The world starts authorised for every media type, with no request waiting. Every function is
// thread-safe.

#include <chrono>
#include <cstddef>

#include "platform/avfoundation/capture_device.h"

namespace avfoundation::control {

// Sets the permission of the media type; requests already waiting keep waiting.
void setAuthorizationStatus(AVAuthorizationStatus status, AVMediaType mediaType = AVMediaTypeAudio);

// The number of requests waiting for the user's answer.
std::size_t pendingRequests();

// Waits until at least `count` requests are waiting; false when the time-out passed first.
bool waitForPendingRequests(std::size_t count, std::chrono::milliseconds timeout);

// The user answers every waiting request of the media type: its permission becomes authorised
// or denied, and each waiting handler is called with the answer on the calling thread.
void answer(bool granted, AVMediaType mediaType = AVMediaTypeAudio);

// Back to the authorised world; waiting requests are answered as not granted first, so that
// no caller stays blocked.
void reset();

}  // namespace avfoundation::control
