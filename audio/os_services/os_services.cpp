/*
 * Implements the OS services on the platform wrappers, mostly by reading one platform value and
 * mapping it to a small integer. nbMicRequest turns the platform's asynchronous permission request
 * into a blocking call by means of a semaphore. nbActivityBegin keeps each activity in the
 * process-wide activities registry under an integer handle. nbActivityEnd takes the activity out
 * of the registry before ending it.
 */
#include "audio/os_services/os_services.h"

#include <memory>
#include <semaphore>
#include <string>

#include "audio/jni/handle_table.h"
#include "platform/appkit/workspace.h"
#include "platform/avfoundation/capture_device.h"
#include "platform/coreaudio/host_time.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/url.h"

namespace tessel::os_services {
namespace {

using avfoundation::AVAuthorizationStatus;
using avfoundation::AVCaptureDevice;
using avfoundation::AVMediaTypeAudio;
using foundation::NSProcessInfo;

// A running process activity, held in `activities` until it is ended.
class Activity : public jni::Registered {
public:
    explicit Activity(foundation::NSActivityToken token) : token(std::move(token)) {}
    const foundation::NSActivityToken token;
};

// Recording is user-initiated work: the system must neither nap the process nor idle-sleep.
constexpr foundation::NSActivityOptions kRecordingActivity = foundation::NSActivityUserInitiated;

}  // namespace

jni::Registry& activities() {
    // The registry is allocated and never deleted, so no destructor runs at exit and late calls
    // still find it; initialisation of the local static is thread-safe.
    static auto* registry = new jni::Registry;
    return *registry;
}

std::int32_t nbMicPermission() {
    switch (AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeAudio)) {
        case AVAuthorizationStatus::notDetermined:
            return 0;
        case AVAuthorizationStatus::authorized:
            return 1;
        case AVAuthorizationStatus::restricted:
        case AVAuthorizationStatus::denied:
            return 2;
    }
    // A status value outside the four enumerators is answered as refused.
    return 2;
}

std::int32_t nbMicRequest() {
    // Owned jointly with the completion handler: its release may still be running on the
    // platform's thread when this caller wakes and returns.
    struct Answer {
        std::binary_semaphore answered{0};
        bool granted = false;
    };
    auto answer = std::make_shared<Answer>();
    AVCaptureDevice::requestAccessForMediaType(AVMediaTypeAudio, [answer](bool granted) {
        answer->granted = granted;
        answer->answered.release();
    });
    // Blocks until the handler's release; the semaphore pair also makes the handler's write of
    // granted visible here.
    answer->answered.acquire();
    return answer->granted ? 1 : 2;
}

std::uint64_t nbHostNanos() {
    return coreaudio::AudioConvertHostTimeToNanos(coreaudio::AudioGetCurrentHostTime());
}

std::int32_t nbActivityBegin(const char* reason) {
    NSProcessInfo& process = NSProcessInfo::processInfo();
    auto token = process.beginActivityWithOptions(kRecordingActivity, reason);
    const std::int32_t handle = activities().add(std::make_shared<Activity>(token));
    // A refused handle would leave the activity running with no way to end it, so the activity is
    // ended at once.
    if (handle == 0) process.endActivity(token);
    return handle;
}

void nbActivityEnd(std::int32_t handle) {
    // Removed under the registry's lock; ended after it is released.
    auto activity = std::dynamic_pointer_cast<Activity>(activities().remove(handle));
    // The pointer is null when the handle is unknown or already removed, so only the caller that
    // removed the activity ends it.
    if (activity) NSProcessInfo::processInfo().endActivity(activity->token);
}

std::int32_t nbThermalState() {
    // The platform's enumerator values are returned unchanged.
    return static_cast<std::int32_t>(NSProcessInfo::processInfo().thermalState());
}

std::int32_t nbLowPower() {
    return NSProcessInfo::processInfo().isLowPowerModeEnabled() ? 1 : 0;
}

std::int32_t nbOpenUrl(const char* text) {
    auto url = foundation::NSURL::URLWithString(text);
    if (!url) return -1;
    // The URL is moved into the block so that it outlives this call; 0 is returned before the open
    // runs.
    foundation::DispatchQueue::main().async(
        [url = std::move(*url)] { appkit::NSWorkspace::sharedWorkspace().openURL(url); });
    return 0;
}

}  // namespace tessel::os_services
