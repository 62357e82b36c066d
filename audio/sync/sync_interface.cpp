/*
 * Implements the sync entry points over handles kept by syncSessions. Open creates a session and
 * starts its open command before publishing the handle; fetch, delete-zone and send start one
 * command on an existing session; poll copies the oldest queued event into caller-allocated
 * memory; close removes the handle and closes the session. The account probe runs as a detached
 * task writing into a shared slot, so a caller that times out leaves it to finish alone.
 */
#include "audio/sync/sync_interface.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "audio/sync/constants.h"
#include "audio/sync/entitlement.h"
#include "audio/sync/wire_json.h"
#include "base/mutex.h"
#include "platform/foundation/tasks.h"

namespace tessel::sync {
namespace {

void store(std::int32_t* out, std::int32_t value) {
    if (out != nullptr) *out = value;
}

// Takes the session's lock around start, after the registry's lock has been let go.
std::int32_t startOn(std::int32_t handle, SyncSession::Command command) {
    const auto session = syncSessions().get(handle);
    if (!session) return -1;
    // An unknown or closed handle gives -1 without running the command; otherwise start's own code
    // is passed on.
    return session->start(std::move(command));
}

// The slot the account probe answers into; it outlives a caller that stopped waiting.
struct CloudUserAnswer {
    Mutex mutex_;
    CondVar answered;
    std::optional<std::string> text GUARDED_BY(mutex_);
    bool done GUARDED_BY(mutex_) = false;
};

}  // namespace

std::int32_t nbSyncAvailable() {
    return syncEntitled() ? 1 : 0;
}

std::int32_t nbSyncOpen(const std::uint8_t* state, std::int32_t length) {
    std::optional<std::string_view> saved;
    // State is used only when non-null and 1 to kMaxSavedStateBytes long; anything else opens
    // exactly as with no saved state.
    if (state != nullptr && length >= 1 && length <= kMaxSavedStateBytes) {
        saved = std::string_view(reinterpret_cast<const char*>(state), std::size_t(length));
    }
    auto session = SyncSession::create(saved);
    // The open starts before the handle is published: a caller that tries handles at random
    // cannot start another command on it first and so turn this open away.
    if (session->start([](SyncSession& s) { return s.open(); }) != 0) {
        // No handle refers to this session, so it is closed here before the failure is returned.
        session->close();
        return -1;
    }
    const auto handle = syncSessions().add(session);
    if (handle < 0) {
        session->close();
        return -1;
    }
    return handle;
}

std::int32_t nbSyncFetch(std::int32_t handle) {
    return startOn(handle, [](SyncSession& s) { return s.fetch(); });
}

std::int32_t nbSyncDeleteZone(std::int32_t handle) {
    return startOn(handle, [](SyncSession& s) { return s.deleteZone(); });
}

std::int32_t nbSyncSend(std::int32_t handle, const std::uint8_t* request, std::int32_t length) {
    const auto session = syncSessions().get(handle);
    if (!session) return -1;
    // The handle is checked before the request, so an unknown handle answers -1 even for a bad
    // request.
    if (request == nullptr || length < 1 || length > kMaxSendRequestBytes) return -3;
    auto decoded = decodeSendRequest(
        std::string_view(reinterpret_cast<const char*>(request), std::size_t(length)));
    if (!decoded) return -3;
    return session->start(
        [request = std::move(*decoded)](SyncSession& s) { return s.send(request); });
}

void* nbSyncPoll(std::int32_t handle, std::int32_t timeoutMillis, std::int32_t* length,
                 std::int32_t* status, Allocate allocate) {
    // Zeroed first so every failure path leaves a length of 0.
    store(length, 0);
    const auto session = syncSessions().get(handle);
    if (!session) {
        store(status, -1);
        return nullptr;
    }
    void* buffer = nullptr;
    // The copy's memory is had before the event leaves the queue, so that an event is never
    // lost for want of it.
    auto popped = session->events().pop(std::max(timeoutMillis, 0) / 1000.0, [&](std::size_t n) {
        // At least one byte, so even an empty event gets a non-null buffer.
        buffer = allocate(std::max<std::size_t>(n, 1));
        return buffer != nullptr;
    });
    if (popped.refused) {
        store(status, -2);
        return nullptr;
    }
    if (!popped.event) {
        // No event: -1 once the queue is closed, otherwise 1 for a time-out.
        store(status, popped.closed ? -1 : 1);
        return nullptr;
    }
    std::memcpy(buffer, popped.event->data(), popped.event->size());
    store(length, std::int32_t(popped.event->size()));
    store(status, 0);
    return buffer;
}

void* nbSyncUser(std::int32_t timeoutMillis, std::int32_t* length, Allocate allocate) {
    store(length, 0);
    // Shared by this caller and the detached task, so the task can still write its answer after
    // the caller returns.
    auto slot = std::make_shared<CloudUserAnswer>();
    foundation::detach([slot] {
        auto text = cloudUser();
        MutexLock lock(slot->mutex_);
        slot->text = std::move(text);
        slot->done = true;
        slot->answered.signalAll();
    });
    std::string answer;
    {
        MutexLock lock(slot->mutex_);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(std::max(timeoutMillis, 0));
        // Waits until done is set or waitUntil returns false; a time-out of 0 puts the deadline at
        // now, so unless the probe has already finished the answer is "OFFLINE".
        while (!slot->done && slot->answered.waitUntil(slot->mutex_, deadline)) {
        }
        if (!slot->done) {
            answer = "OFFLINE";
        } else {
            // A probe that finished with no text answers "UNAVAILABLE".
            answer = slot->text.value_or("UNAVAILABLE");
        }
    }
    void* buffer = allocate(std::max<std::size_t>(answer.size(), 1));
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer, answer.data(), answer.size());
    store(length, std::int32_t(answer.size()));
    return buffer;
}

void nbSyncClose(std::int32_t handle) {
    // remove yields nothing for an unknown or already closed handle, so a second close does
    // nothing.
    if (auto session = syncSessions().remove(handle)) session->close();
}

}  // namespace tessel::sync
