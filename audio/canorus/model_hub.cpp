/*
 * Keeps ModelHub's offline flag in one atomic, so reads and writes from any thread do not race.
 */
#include "audio/canorus/model_hub.h"

#include <atomic>

namespace tessel::canorus {
namespace {

std::atomic<bool> offline{false};

}  // namespace

bool ModelHub::offlineMode() {
    return offline.load();
}
void ModelHub::setOfflineMode(bool value) {
    offline.store(value);
}

}  // namespace tessel::canorus
