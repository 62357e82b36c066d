#include "audio/capture/c_interface.h"

#include "audio/capture/devices.h"

using namespace tessel::capture;

// No exception may cross the C boundary. A list that could not be built answers -1, which asks
// the caller for a retry and, after the caller's last try, ends as no text.
int32_t nb_audio_processes(char* buffer, int32_t capacity) try {
    return nbAudioProcesses(buffer, capacity);
} catch (...) {
    return -1;
}

int32_t nb_input_devices(char* buffer, int32_t capacity) try {
    return nbInputDevices(buffer, capacity);
} catch (...) {
    return -1;
}

// ---- Captures ----------------------------------------------------------------------------------
// An opener that fails unexpectedly reports -1, a negative status like any failure.
#include "audio/capture/capture.h"

int32_t nb_tap_open(const char* prefix) try { return nbTapOpen(prefix); } catch (...) {
    return -1;
}

int32_t nb_mic_open(const char* uid) try { return nbMicOpen(uid); } catch (...) {
    return -1;
}

double nb_capture_rate(int32_t handle) try { return nbCaptureRate(handle); } catch (...) {
    return 0;
}

int32_t nb_capture_read(int32_t handle, float* buffer, int32_t capacity, uint64_t* end_nanos) try {
    return nbCaptureRead(handle, buffer, capacity, end_nanos);
} catch (...) {
    return 0;
}

int64_t nb_capture_dropped(int32_t handle) try { return nbCaptureDropped(handle); } catch (...) {
    return 0;
}

void nb_capture_close(int32_t handle) try { nbCaptureClose(handle); } catch (...) {
}
