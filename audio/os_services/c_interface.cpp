// The C interface of the OS services: each function forwards to its module function, and no
// exception crosses the boundary.
#include "audio/os_services/c_interface.h"

#include "audio/jni/guarded.h"
#include "audio/os_services/os_services.h"

using namespace tessel::os_services;
using tessel::jni::guarded;

int32_t nb_mic_permission(void) {
    // guarded answers its first argument when the call throws, so a failure reads as a refused
    // permission.
    return guarded<int32_t>(2, [&] { return nbMicPermission(); });
}

int32_t nb_mic_request(void) {
    return guarded<int32_t>(2, [&] { return nbMicRequest(); });
}

uint64_t nb_host_nanos(void) {
    return guarded<uint64_t>(0, [&] { return nbHostNanos(); });
}

int32_t nb_activity_begin(const char* reason) {
    // A null reason is passed on as empty text, so nbActivityBegin always gets a string.
    return guarded<int32_t>(0, [&] { return nbActivityBegin(reason != nullptr ? reason : ""); });
}

void nb_activity_end(int32_t handle) {
    guarded([&] { nbActivityEnd(handle); });
}

int32_t nb_thermal_state(void) {
    return guarded<int32_t>(0, [&] { return nbThermalState(); });
}

int32_t nb_low_power(void) {
    return guarded<int32_t>(0, [&] { return nbLowPower(); });
}

int32_t nb_open_url(const char* url) {
    // A null URL gets -1 without calling nbOpenUrl, the same answer as text that is no URL; a
    // throw also gives -1.
    return guarded<int32_t>(-1, [&] { return url != nullptr ? nbOpenUrl(url) : -1; });
}
