/*
 * Forwards the C entry points to nbDetectScan, with null as guarded's fallback result, and
 * releases its malloc'd text with free.
 */
#include "audio/desktop/detection/c_interface.h"

#include <cstdlib>

#include "audio/desktop/detection/detection.h"
#include "audio/jni/guarded.h"

char* nb_detect_scan(const uint16_t* utf16, int32_t count, int32_t names) {
    return tessel::jni::guarded<char*>(
        nullptr, [&] { return tessel::detection::nbDetectScan(utf16, count, names); });
}

void nb_detect_free(char* text) {
    std::free(text);
}
