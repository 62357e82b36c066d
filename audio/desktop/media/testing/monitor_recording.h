#pragma once
// What a sound server's sink plays, recorded from its monitor on a thread of its own, and the
// tones heard in it: how the integration tests listen to the players.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace tessel::media::testing {

class MonitorRecording {
public:
    static constexpr int kRate = 16000;  // mono
    // The length of a block the tones are told in: 50 ms.
    static constexpr int kBlock = kRate / 20;

    // Starts recording the monitor of the sink of the server (libpulse's address form); throws
    // std::runtime_error when the server refuses.
    MonitorRecording(const std::string& server, const std::string& sink);
    // Stops recording.
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // The samples recorded so far.
    std::size_t size() const EXCLUDES(mutex_);
    std::vector<float> samples() const EXCLUDES(mutex_);
    // True once the recording has ended by itself (the server went away).
    bool broken() const { return broken_; }

    // For each 50 ms block from sample `from` on: the index of the frequency whose tone
    // dominates it, or -1 when the block is silent or no tone dominates.
    static std::vector<int> tones(const std::vector<float>& samples, std::size_t from,
                                  const std::vector<double>& frequencies);

private:
    void run(void* stream);

    mutable Mutex mutex_;
    std::vector<float> samples_ GUARDED_BY(mutex_);
    std::atomic<bool> stopping_{false};
    std::atomic<bool> broken_{false};
    std::thread thread_;
};

}  // namespace tessel::media::testing
