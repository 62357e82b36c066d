#include "audio/sync/sync_sessions.h"

namespace tessel::sync {

SyncSessions& syncSessions() {
    static SyncSessions* instance = new SyncSessions;  // lives until the process ends
    return *instance;
}

}  // namespace tessel::sync
