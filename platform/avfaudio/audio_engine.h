#pragma once
// AVFAudio's audio engine as the microphone uses it: an engine whose input node records the
// current input device; a tap on the node's bus 0 receives PCM buffers with their time on the
// engine's render thread; the input node's audio unit selects the device. A change of the
// engine's configuration (a device added or removed, a new format) is announced through the
// default notification centre with AVAudioEngineConfigurationChangeNotification, the engine as
// the posting object, on the thread that notices it.
//
// Thread safety: an engine is used by one thread at a time, except that its tap block runs on
// the render thread; removeTapOnBus and stop return only after a tap block already running has
// finished. On this machine the hardware is simulated; tests script it through control.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/coreaudio/coreaudio.h"

namespace avfaudio {

using coreaudio::AudioObjectID;
using coreaudio::OSStatus;

// ---- Audio units (AudioToolbox) ----------------------------------------------------------------

struct OpaqueAudioUnit;
using AudioUnit = OpaqueAudioUnit*;
using AudioUnitPropertyID = std::uint32_t;
using AudioUnitScope = std::uint32_t;
using AudioUnitElement = std::uint32_t;

constexpr AudioUnitPropertyID kAudioOutputUnitProperty_CurrentDevice = 2000;  // an AudioObjectID
constexpr AudioUnitScope kAudioUnitScope_Global = 0;
constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;

// Sets a property of the unit. The current device takes a 4-byte device id in the global scope
// at element 0; other properties, scopes, elements or sizes are refused with the unit errors
// above, as is a null unit or data.
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                              AudioUnitElement element, const void* data, std::uint32_t size);

// ---- Formats, buffers, times --------------------------------------------------------------------

// A deinterleaved 32-bit float format.
struct AVAudioFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
};

struct AVAudioTime {
    std::uint64_t hostTime = 0;  // host ticks (coreaudio/host_time.h)
    bool hostTimeValid = false;
};

// Frames of audio, one float array per channel (when the buffer holds float data at all).
class AVAudioPCMBuffer {
public:
    AVAudioPCMBuffer(AVAudioFormat format, std::uint32_t frameLength, float* const* channels)
        : format_(format), frameLength_(frameLength), channels_(channels) {}
    const AVAudioFormat& format() const { return format_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // The channels' sample arrays, or null when the buffer holds no float data.
    float* const* floatChannelData() const { return channels_; }

private:
    AVAudioFormat format_;
    std::uint32_t frameLength_;
    float* const* channels_;
};

using AVAudioNodeTapBlock = std::function<void(const AVAudioPCMBuffer&, const AVAudioTime&)>;
using AVAudioNodeBus = std::uint32_t;

// ---- The engine ---------------------------------------------------------------------------------

inline constexpr const char* AVAudioEngineConfigurationChangeNotification =
    "AVAudioEngineConfigurationChangeNotification";

struct EngineState;

class AVAudioInputNode {
public:
    // The node's audio unit, or null when the platform gives none.
    AudioUnit audioUnit() const;
    // The format the node delivers on the bus: that of the current input device.
    AVAudioFormat outputFormatForBus(AVAudioNodeBus bus) const;
    // Calls the block with each rendered buffer of about bufferSize frames while the engine
    // runs. One tap per bus; a second install replaces the first.
    void installTapOnBus(AVAudioNodeBus bus, std::uint32_t bufferSize, const AVAudioFormat& format,
                         AVAudioNodeTapBlock block);
    // Removes the bus's tap, waiting for a block call under way; no tap: nothing happens.
    void removeTapOnBus(AVAudioNodeBus bus);

private:
    friend class AVAudioEngine;
    explicit AVAudioInputNode(std::shared_ptr<EngineState> state) : state_(std::move(state)) {}
    std::shared_ptr<EngineState> state_;
};

class AVAudioEngine {
public:
    AVAudioEngine();
    // Stops the engine.
    ~AVAudioEngine();
    AVAudioEngine(const AVAudioEngine&) = delete;
    AVAudioEngine& operator=(const AVAudioEngine&) = delete;

    AVAudioInputNode& inputNode() { return input_; }
    // Allocates what rendering needs.
    void prepare();
    // Starts rendering; false with a description of the error in *error when it cannot.
    bool startAndReturnError(std::string* error);
    // Stops rendering, waiting for a tap block call under way.
    void stop();
    bool isRunning() const;

private:
    std::shared_ptr<EngineState> state_;
    AVAudioInputNode input_;
};

}  // namespace avfaudio
