/*
 * Hands out the process-wide capture registry, made on the first call.
 */
#include "audio/capture/registry.h"

namespace tessel::capture {

jni::Registry& captures() {
    static auto* registry = new jni::Registry;
    return *registry;
}

}  // namespace tessel::capture
