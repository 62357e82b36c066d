#pragma once
// Test control of the simulated audio engines. Deliverables never include this header.
//
// Every function is thread-safe. reset() brings back the first state: every input device
// delivers 48000 Hz mono, input nodes have an audio unit, nothing fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/avfaudio/audio_engine.h"

namespace avfaudio::control {

// The format the input node delivers for a device (nullopt: for any device not given its own,
// including the system default input when no device is selected).
void setInputFormat(AVAudioFormat format, std::optional<AudioObjectID> device = std::nullopt);

// Engines made from now on have an audio unit on their input node, or none.
void setAudioUnitAvailable(bool available);
// From now on, selecting the current device on a unit fails with the status (0: succeeds).
void failSetCurrentDevice(OSStatus status);
// From now on, starting an engine fails (false: succeeds again).
void failStart(bool fail);

// A buffer for the render thread to hand to input taps: one sample array per channel (all of
// one length), or no float data at all with `frames` frames.
struct RenderBuffer {
    std::vector<std::vector<float>> channels;
    std::uint32_t frames = 0;  // used only without float data
    bool floatData = true;
    std::uint64_t hostTime = 0;
    bool hostTimeValid = true;
};
// Calls the input tap of every running engine once with the buffer, on the calling thread (the
// render thread), and waits for it. Returns the number of calls.
std::size_t render(const RenderBuffer& buffer);

// Posts AVAudioEngineConfigurationChangeNotification for every running engine on the calling
// thread, through the default notification centre. Returns the number of posts.
std::size_t postConfigurationChange();

// What exists now.
struct EngineInfo {
    std::optional<AudioObjectID> currentDevice;  // none: no device was selected
    bool hasAudioUnit;
    bool prepared;
    bool running;
    std::optional<std::uint32_t> tapBufferSize;  // the bus-0 tap's, none without a tap
    std::optional<AVAudioFormat> tapFormat;
};
std::vector<EngineInfo> engines();

void reset();

// ---- Audio-file players ------------------------------------------------------------------------
// Players take the output and clock chosen when they are made, for their whole life.

enum class PlayerOutput {
    soundServer,  // the first state: the machine's sound server when reachable, real time
    testClock,    // silence, on a clock that only advancePlayerClock moves
};
void setPlayerOutput(PlayerOutput output);
// The server players connect to from now on, as libpulse names servers ("unix:/path"); none:
// libpulse's default server.
void setSoundServerAddress(std::optional<std::string> address);
// Moves the test clock on by the seconds (nothing for seconds <= 0 or not a number).
void advancePlayerClock(double seconds);
// While held, the scans that find the exact length of an MP3 without a length header wait before
// reading (a player's duration stays the estimate); released, they go on. A scan whose player
// has gone stops waiting.
void holdLengthScans(bool hold);
// Brings back the first state of the players' output and server and releases held scans; the
// test clock keeps its time.
void resetPlayers();

}  // namespace avfaudio::control
