#pragma once
// A capture of one input device (chosen by UID, or the system default input) through an audio
// engine whose input node carries a tap. The tap block queues each buffer's first channel. When
// the engine's configuration changes, the microphone tears its engine down and opens again by
// itself, keeping what is queued; when that fails, every read reports kReopenFailed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/capture/capture.h"
#include "base/mutex.h"
#include "platform/avfaudio/audio_engine.h"
#include "platform/foundation/notification_center.h"

namespace tessel::capture {

// Status codes of open() besides the platform's own, and the status after a failed reopen.
constexpr std::int32_t kInputNotFound = -72;
constexpr std::int32_t kInputFormatUnusable = -73;
constexpr std::int32_t kEngineDidNotStart = -71;
constexpr std::int32_t kReopenFailed = -2;

// The tap block's work on one buffer: its first channel, stamped with the end of its last
// sample (0 when the buffer's host time is not valid), pushed into the queue. A buffer without
// float data or without a channel is ignored.
void queueFirstChannel(ChunkQueue& queue, double rate, const avfaudio::AVAudioPCMBuffer& buffer,
                       const avfaudio::AVAudioTime& time);

// Must be owned by a shared_ptr before open(): the configuration observation holds it weakly.
//
// open(), stop() and the configuration handler are serialised by the microphone's own lock, so
// that a handler racing a close either reopens before the close (which then stops the new
// engine) or finds the microphone closed and does nothing: nothing runs after stop() returns.
class Microphone final : public Capture, public std::enable_shared_from_this<Microphone> {
public:
    // No UID (or an empty one): the system default input.
    explicit Microphone(std::optional<std::string> deviceUID);
    ~Microphone() override;
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    // Opens a fresh engine on the wanted device and starts it; 0 on success, else a status. A
    // failed open keeps nothing.
    std::int32_t open();
    // Stores the UID, open(), then stop() when it failed.
    std::int32_t start(std::optional<std::string> deviceUID);
    // Removes the observation, the tap and the engine; the microphone then stays closed.
    void stop() override;

    ChunkQueue& queue() override { return *queue_; }
    std::int32_t status() const override { return status_.load(std::memory_order_relaxed); }

private:
    std::int32_t openLocked() REQUIRES(mutex_);
    void stopLocked() REQUIRES(mutex_);
    // The handler of a configuration change posted by `engine`.
    void configurationChanged(const void* engine);

    Mutex mutex_;
    std::shared_ptr<avfaudio::AVAudioEngine> engine_ GUARDED_BY(mutex_);
    std::optional<foundation::NotificationCenter::Token> observer_ GUARDED_BY(mutex_);
    std::optional<std::string> deviceUID_ GUARDED_BY(mutex_);
    bool closed_ GUARDED_BY(mutex_) = false;
    const std::shared_ptr<ChunkQueue> queue_;
    std::atomic<std::int32_t> status_{0};
};

}  // namespace tessel::capture
