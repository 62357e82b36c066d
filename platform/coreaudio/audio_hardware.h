#pragma once
// Core Audio's process taps, private aggregate devices and IO procs, as the system tap uses them.
//
// A process tap captures what a set of processes play (or everything but a set), in the tap's
// own stream format. An aggregate device made from a dictionary ties a tap to an output device;
// an IO proc registered on it with a block is called once per IO cycle, on the dispatch queue
// given at registration, with the cycle's input buffers and time stamps.
//
// Thread safety: every function may be called from any thread. AudioDeviceStop,
// AudioDeviceDestroyIOProcID and AudioHardwareDestroyAggregateDevice return only after any IO
// cycle already calling the proc's block has finished, and no cycle calls it afterwards; they
// must therefore not be called from the block itself.
//
// On this machine the hardware is simulated; tests drive its IO cycles through control.h.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/coreaudio/coreaudio.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/uuid.h"

namespace coreaudio {

// ---- Stream formats -------------------------------------------------------------------------

constexpr std::uint32_t kAudioFormatLinearPCM = fourCC("lpcm");
constexpr std::uint32_t kAudioFormatFlagIsFloat = 1u << 0;
constexpr std::uint32_t kAudioFormatFlagIsPacked = 1u << 3;
constexpr std::uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;

struct AudioStreamBasicDescription {
    double mSampleRate;
    std::uint32_t mFormatID;
    std::uint32_t mFormatFlags;
    std::uint32_t mBytesPerPacket;
    std::uint32_t mFramesPerPacket;
    std::uint32_t mBytesPerFrame;
    std::uint32_t mChannelsPerFrame;
    std::uint32_t mBitsPerChannel;
    std::uint32_t mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

// Process taps: the tap's stream format (an AudioStreamBasicDescription), global scope.
constexpr AudioObjectPropertySelector kAudioTapPropertyFormat = fourCC("tfmt");

// ---- Time stamps ----------------------------------------------------------------------------

constexpr std::uint32_t kAudioTimeStampSampleTimeValid = 1u << 0;
constexpr std::uint32_t kAudioTimeStampHostTimeValid = 1u << 1;

struct AudioTimeStamp {
    double mSampleTime = 0;
    std::uint64_t mHostTime = 0;  // host ticks (host_time.h)
    double mRateScalar = 1;
    std::uint64_t mWordClockTime = 0;
    std::uint32_t mFlags = 0;
};

// ---- Tap descriptions -----------------------------------------------------------------------

enum class CATapMuteBehavior { CATapUnmuted = 0, CATapMuted = 1, CATapMutedWhenTapped = 2 };

// What a process tap captures. Made by one of the two factories; a new description has a new
// random UUID, is public and leaves the tapped audio playing.
class CATapDescription {
public:
    // The listed processes' output, mixed down to stereo.
    static CATapDescription stereoMixdownOfProcesses(std::vector<AudioObjectID> processes);
    // Everything the system plays except the listed processes, in stereo.
    static CATapDescription stereoGlobalTapButExcludeProcesses(
        std::vector<AudioObjectID> processes);

    std::vector<AudioObjectID> processes;  // included, or excluded when `exclusive`
    bool exclusive = false;
    bool mixdown = true;
    bool mono = false;
    bool isPrivate = false;
    CATapMuteBehavior muteBehavior = CATapMuteBehavior::CATapUnmuted;
    foundation::UUID uuid;

private:
    CATapDescription() = default;
};

// Creates a process tap from the description and stores its id in *outTapID. The tap's format
// is the one the simulated hardware offers (control.h). Fails with
// kAudioHardwareIllegalOperationError for a description whose UUID another live tap has.
OSStatus AudioHardwareCreateProcessTap(const CATapDescription& description,
                                       AudioObjectID* outTapID);
// Destroys a tap; kAudioHardwareBadObjectError when no such tap exists.
OSStatus AudioHardwareDestroyProcessTap(AudioObjectID tap);

// ---- Property lists (the dictionaries that describe aggregate devices) -----------------------

struct CFValue;
using CFArray = std::vector<CFValue>;
// Keys in insertion order; look-ups take the first entry with the key.
struct CFDictionary {
    std::vector<std::pair<std::string, CFValue>> entries;
    const CFValue* find(const std::string& key) const;
    std::size_t size() const;  // out of line: CFValue is still incomplete here
};
struct CFValue {
    std::variant<bool, std::string, CFArray, CFDictionary> value;
    CFValue(bool b) : value(b) {}
    CFValue(const char* s) : value(std::string(s)) {}
    CFValue(std::string s) : value(std::move(s)) {}
    CFValue(CFArray a) : value(std::move(a)) {}
    CFValue(CFDictionary d) : value(std::move(d)) {}
    const bool* boolean() const { return std::get_if<bool>(&value); }
    const std::string* string() const { return std::get_if<std::string>(&value); }
    const CFArray* array() const { return std::get_if<CFArray>(&value); }
    const CFDictionary* dictionary() const { return std::get_if<CFDictionary>(&value); }
};

// Keys of an aggregate device's description.
inline constexpr const char* kAudioAggregateDeviceNameKey = "name";
inline constexpr const char* kAudioAggregateDeviceUIDKey = "uid";
inline constexpr const char* kAudioAggregateDeviceMainSubDeviceKey = "master";
inline constexpr const char* kAudioAggregateDeviceIsPrivateKey = "private";
inline constexpr const char* kAudioAggregateDeviceIsStackedKey = "stacked";
inline constexpr const char* kAudioAggregateDeviceTapAutoStartKey = "tapautostart";
inline constexpr const char* kAudioAggregateDeviceSubDeviceListKey = "subdevices";
inline constexpr const char* kAudioAggregateDeviceTapListKey = "taps";
// Keys of a sub-device entry and of a tap entry.
inline constexpr const char* kAudioSubDeviceUIDKey = "uid";
inline constexpr const char* kAudioSubTapDriftCompensationKey = "drift";
inline constexpr const char* kAudioSubTapUIDKey = "uid";

// ---- Aggregate devices and IO procs -----------------------------------------------------------

// Creates an aggregate device from its description and stores its id in *outDeviceID. Its
// input is the taps listed under "taps" (by the text form of their descriptions' UUIDs).
// Fails with kAudioHardwareIllegalOperationError when the description has no text "uid".
OSStatus AudioHardwareCreateAggregateDevice(const CFDictionary& description,
                                            AudioObjectID* outDeviceID);
// Stops and destroys the device and its IO procs; kAudioHardwareBadObjectError when unknown.
OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID device);

using AudioDeviceIOProcID = std::uint32_t;  // never 0
// Called once per IO cycle: the time of the call, the input buffers and their time, and the
// output buffers (none here) and their time.
using AudioDeviceIOBlock =
    std::function<void(const AudioTimeStamp* inNow, const AudioBufferList* inInputData,
                       const AudioTimeStamp* inInputTime, AudioBufferList* outOutputData,
                       const AudioTimeStamp* inOutputTime)>;

// Registers the block on the device and stores the proc's id in *outIOProcID. The block runs
// on `queue` (which must outlive the proc), or on the hardware's own thread when it is null.
// kAudioHardwareBadDeviceError for an unknown device, kAudioHardwareIllegalOperationError for
// an empty block.
OSStatus AudioDeviceCreateIOProcIDWithBlock(AudioDeviceIOProcID* outIOProcID, AudioObjectID device,
                                            foundation::DispatchQueue* queue,
                                            AudioDeviceIOBlock block);
// Unregisters the proc (stopping it first); kAudioHardwareBadDeviceError or
// kAudioHardwareIllegalOperationError when the device or the proc is unknown.
OSStatus AudioDeviceDestroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID);
// Starts or stops the IO cycles' calls of the proc's block; errors as for destroying it.
OSStatus AudioDeviceStart(AudioObjectID device, AudioDeviceIOProcID procID);
OSStatus AudioDeviceStop(AudioObjectID device, AudioDeviceIOProcID procID);

}  // namespace coreaudio
