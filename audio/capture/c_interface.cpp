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
