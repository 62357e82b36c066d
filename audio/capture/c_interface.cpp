#include "audio/capture/c_interface.h"

#include "audio/capture/capture.h"
#include "audio/capture/devices.h"
#include "audio/jni/guarded.h"

using namespace tessel::capture;
using tessel::jni::guarded;

// No exception may cross the C boundary. A list that could not be built answers -1, which asks
// the caller for a retry and, after the caller's last try, ends as no text.
int32_t nb_audio_processes(char* buffer, int32_t capacity) {
    return guarded<int32_t>(-1, [&] { return nbAudioProcesses(buffer, capacity); });
}

int32_t nb_input_devices(char* buffer, int32_t capacity) {
    return guarded<int32_t>(-1, [&] { return nbInputDevices(buffer, capacity); });
}

// ---- Captures ----------------------------------------------------------------------------------
// An opener that fails unexpectedly reports -1, a negative status like any failure.
#include "audio/capture/capture.h"

int32_t nb_tap_open(const char* prefix) {
    return guarded<int32_t>(-1, [&] { return nbTapOpen(prefix); });
}

int32_t nb_mic_open(const char* uid) {
    return guarded<int32_t>(-1, [&] { return nbMicOpen(uid); });
}

double nb_capture_rate(int32_t handle) {
    return guarded<double>(0, [&] { return nbCaptureRate(handle); });
}

int32_t nb_capture_read(int32_t handle, float* buffer, int32_t capacity, uint64_t* end_nanos) {
    return guarded<int32_t>(0, [&] { return nbCaptureRead(handle, buffer, capacity, end_nanos); });
}

int64_t nb_capture_dropped(int32_t handle) {
    return guarded<int64_t>(0, [&] { return nbCaptureDropped(handle); });
}

void nb_capture_close(int32_t handle) {
    guarded([&] { nbCaptureClose(handle); });
}
