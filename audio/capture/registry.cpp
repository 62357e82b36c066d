#include "audio/capture/registry.h"

namespace tessel::capture {

Registry& captures() {
    static Registry* registry = new Registry;
    return *registry;
}

Registry& activities() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace tessel::capture
