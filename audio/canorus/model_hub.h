#pragma once
// The process-wide offline flag of model loading.

namespace tessel::canorus {

// The speech front sets the flag before every load; nothing reads it, since models are only
// ever loaded from local folders.
struct ModelHub {
    static bool offlineMode();
    static void setOfflineMode(bool offline);
};

}  // namespace tessel::canorus
