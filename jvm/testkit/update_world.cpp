/*
 * Java test natives for the updater world: they point the main bundle at a path, reset the updater
 * control and read back what it recorded. Each count comes back as -1 when any recorded controller
 * or check broke an expected condition, so a test can tell a wrong call apart from a wrong number
 * of calls. The relaunch callback given to askToPostponeRelaunch records its calls in two atomics,
 * and reset zeroes them together with the control.
 */
#include "com_quorvane_tessel_testkit_UpdateWorld.h"

#include <atomic>
#include <filesystem>
#include <optional>

#include "audio/jni/jni_kit.h"
#include "platform/foundation/bundle_control.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/updater/control.h"

using tessel::jni::Text;

namespace {

// These are atomic because the relaunch callback may run on any thread; relaunchOffMain stays true
// until reset.
std::atomic<int> relaunchCalls{0};
std::atomic<bool> relaunchOffMain{false};

}  // namespace

void Java_com_quorvane_tessel_testkit_UpdateWorld_setMainBundle(JNIEnv* env, jclass, jstring path) {
    // A null path is passed on as no path at all rather than as an empty path.
    if (path == nullptr) {
        foundation::control::setMainBundlePath(std::nullopt);
        return;
    }
    foundation::control::setMainBundlePath(std::filesystem::path(Text::orEmpty(env, path).str()));
}

void Java_com_quorvane_tessel_testkit_UpdateWorld_clearMainBundle(JNIEnv*, jclass) {
    foundation::control::clearMainBundlePath();
}

void Java_com_quorvane_tessel_testkit_UpdateWorld_reset(JNIEnv*, jclass) {
    updater::control::reset();
    relaunchCalls = 0;
    relaunchOffMain = false;
}

jint Java_com_quorvane_tessel_testkit_UpdateWorld_controllers(JNIEnv*, jclass) {
    const auto made = updater::control::controllers();
    for (const auto& controller : made) {
        // A controller passes only if it started the updater, has an updater delegate, has no user
        // driver delegate and was made on the main thread.
        if (!controller.startingUpdater || !controller.hasUpdaterDelegate ||
            controller.hasUserDriverDelegate || !controller.madeOnMainThread) {
            return -1;
        }
    }
    return jint(made.size());
}

jint Java_com_quorvane_tessel_testkit_UpdateWorld_checks(JNIEnv*, jclass) {
    const auto checks = updater::control::checks();
    for (const auto& check : checks) {
        if (!check.onMainThread || !check.withoutSender) return -1;
    }
    return jint(checks.size());
}

jint Java_com_quorvane_tessel_testkit_UpdateWorld_askToPostponeRelaunch(JNIEnv*, jclass) {
    const std::optional<bool> answer = updater::control::askToPostponeRelaunch([] {
        ++relaunchCalls;
        if (!foundation::DispatchQueue::main().isCurrent()) relaunchOffMain = true;
    });
    // -1 when the control gives no answer, otherwise 1 for true and 0 for false.
    return answer ? jint(*answer) : -1;
}

jint Java_com_quorvane_tessel_testkit_UpdateWorld_relaunches(JNIEnv*, jclass) {
    // Once any call has run off the main thread, the result is -1, whatever the count.
    return relaunchOffMain ? -1 : relaunchCalls.load();
}
