#pragma once
// A capture of what other applications play: a Core Audio process tap on the processes whose
// bundle identifier begins with a prefix (or on all system output), attached to a private
// aggregate device whose IO block mixes each buffer to mono and queues it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/capture/capture.h"
#include "platform/coreaudio/audio_hardware.h"
#include "platform/foundation/dispatch_queue.h"

namespace tessel::capture {

// Status codes of open() besides the platform's own.
constexpr std::int32_t kNoMatchingProcess = -60;
constexpr std::int32_t kTapFormatNotFloat = -50;
constexpr std::int32_t kNoOutputDevice = -51;

// The IO block's mono mix of one input buffer list: the mean of the channels of each frame.
// Interleaved (and a first buffer with data): frames = the first buffer's bytes / 4 / channels.
// Otherwise the mean of the per-channel buffers, each read only within its own size.
std::vector<float> monoMix(const coreaudio::AudioBufferList* list, bool interleaved,
                           std::uint32_t channels);

class SystemTap final : public Capture {
public:
    SystemTap();
    // Stops whatever is still running: no IO block outlives the tap.
    ~SystemTap() override;
    SystemTap(const SystemTap&) = delete;
    SystemTap& operator=(const SystemTap&) = delete;

    // Builds and starts the chain; 0 on success, else the status of the failing step. What was
    // made stays in place for stop().
    std::int32_t open(const std::string& prefix);
    // open(), then stop() when it failed.
    std::int32_t start(const std::string& prefix);
    // Stops and destroys the IO proc, the aggregate device and the tap, in that order.
    void stop() override;

    ChunkQueue& queue() override { return *queue_; }
    std::int32_t status() const override { return 0; }  // a tap never fails after opening

private:
    coreaudio::AudioObjectID tapID = 0;
    coreaudio::AudioObjectID aggregateID = 0;
    std::optional<coreaudio::AudioDeviceIOProcID> procID;
    foundation::DispatchQueue dispatch{"tessel.tap"};
    // Shared with the IO block, which owns its own reference.
    std::shared_ptr<ChunkQueue> queue_;
};

}  // namespace tessel::capture
