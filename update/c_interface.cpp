#include "update/c_interface.h"

#include "platform/foundation/bundle.h"
#include "update/update_bridge.h"

namespace tessel::update {
namespace {

// No C++ exception crosses the C interface: any failure answers the fallback.
template <typename T, typename F>
T guarded(T fallback, F&& call) noexcept {
    try {
        return call();
    } catch (...) {
        return fallback;
    }
}

template <typename F>
void guarded(F&& call) noexcept {
    try {
        call();
    } catch (...) {
        // Nothing to report: the calls that return nothing have no failure value.
    }
}

}  // namespace

int32_t nbUpdateStart() {
    return processUpdateBridge().start(foundation::NSBundle::mainBundleInfoDictionary()) ? 1 : 0;
}

void nbUpdateCheck() {
    processUpdateBridge().check();
}

void nbUpdateBusy(int32_t flag) {
    processUpdateBridge().busy(flag != 0);
}

}  // namespace tessel::update

NB_EXPORT int32_t nb_update_start() {
    return tessel::update::guarded(int32_t{0}, [] { return tessel::update::nbUpdateStart(); });
}

NB_EXPORT void nb_update_check() {
    tessel::update::guarded([] { tessel::update::nbUpdateCheck(); });
}

NB_EXPORT void nb_update_busy(int32_t flag) {
    tessel::update::guarded([flag] { tessel::update::nbUpdateBusy(flag); });
}
