/*
 * Forwards each C entry point to its tessel::aec counterpart through guarded, with -1 as the
 * fallback answer (kUnspecifiedError for processing, which has the same value).
 */
#include "audio/aec/c_interface.h"

#include "audio/aec/cancellers.h"
#include "audio/aec/echo_processor.h"
#include "audio/jni/guarded.h"

using namespace tessel::aec;
using tessel::jni::guarded;

int32_t nb_aec_create(int32_t sampleRate) {
    return guarded<int32_t>(-1, [&] { return nbAecCreate(sampleRate); });
}

int32_t nb_aec_process(int32_t handle, const float* far, float* near, int32_t count) {
    return guarded<int32_t>(kUnspecifiedError,
                            [&] { return nbAecProcess(handle, far, near, count); });
}

void nb_aec_destroy(int32_t handle) {
    guarded([&] { nbAecDestroy(handle); });
}
