#pragma once
// AVFoundation's capture authorisation, as far as the audio library uses it: the user's
// permission to record from a media type, and the request that asks the user for it.
//
// Thread safety: every function may be called from any thread. A request's completion handler
// runs on a platform thread, never inside the call that made the request.
//
// On this machine there is no user to ask: a machine no test drives has authorised recording,
// and tests decide and answer requests through control.h.

#include <cstdint>
#include <functional>
#include <string_view>

namespace avfoundation {

using AVMediaType = std::string_view;
inline constexpr AVMediaType AVMediaTypeAudio = "soun";

enum class AVAuthorizationStatus : std::int32_t {
    notDetermined = 0,  // the user has not been asked
    restricted = 1,     // the user may not grant it (a policy decides)
    denied = 2,         // the user refused
    authorized = 3,
};

class AVCaptureDevice {
public:
    AVCaptureDevice() = delete;

    // The current permission for recording from the media type.
    static AVAuthorizationStatus authorizationStatusForMediaType(AVMediaType mediaType);

    // Asks the user for the permission unless it is already decided, and calls the handler once
    // with whether recording is authorised. When the permission is already decided the handler
    // is called at once with that answer, without asking; otherwise when the user answers,
    // which may be never.
    static void requestAccessForMediaType(AVMediaType mediaType,
                                          std::function<void(bool granted)> completionHandler);
};

}  // namespace avfoundation
