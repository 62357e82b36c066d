// The C interface of the OS services: each function forwards to its module function, and no
// exception crosses the boundary.
#include "audio/os_services/c_interface.h"
#include "audio/os_services/os_services.h"

using namespace tessel::os_services;

int32_t nb_mic_permission(void) try { return nbMicPermission(); } catch (...) {
    return 2;
}

int32_t nb_mic_request(void) try { return nbMicRequest(); } catch (...) {
    return 2;
}

uint64_t nb_host_nanos(void) try { return nbHostNanos(); } catch (...) {
    return 0;
}

int32_t nb_activity_begin(const char* reason) try {
    return nbActivityBegin(reason != nullptr ? reason : "");
} catch (...) {
    return 0;
}

void nb_activity_end(int32_t handle) try { nbActivityEnd(handle); } catch (...) {
}

int32_t nb_thermal_state(void) try { return nbThermalState(); } catch (...) {
    return 0;
}

int32_t nb_low_power(void) try { return nbLowPower(); } catch (...) {
    return 0;
}

int32_t nb_open_url(const char* url) try {
    return url != nullptr ? nbOpenUrl(url) : -1;
} catch (...) {
    return -1;
}
