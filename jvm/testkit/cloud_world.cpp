// Natives of the test kit's CloudWorld.
#include "com_quorvane_tessel_testkit_CloudWorld.h"

#include <memory>
#include <mutex>

#include "platform/cloudkit/control.h"
#include "platform/foundation/tasks.h"
#include "platform/security/control.h"

namespace control = cloudkit::control;

namespace {
std::mutex gateLock;
std::unique_ptr<control::Gate>& sendGate() {
    static auto* gate = new std::unique_ptr<control::Gate>;
    return *gate;
}
}  // namespace

void Java_com_quorvane_tessel_testkit_CloudWorld_reset(JNIEnv*, jclass) {
    {
        std::lock_guard guard(gateLock);
        sendGate().reset();
    }
    control::resetCloud();
    security::control::resetSignature();
}

void Java_com_quorvane_tessel_testkit_CloudWorld_setAccountStatus(JNIEnv*, jclass, jint status) {
    control::setAccountStatus(cloudkit::CKAccountStatus(status));
}

void Java_com_quorvane_tessel_testkit_CloudWorld_holdSends(JNIEnv*, jclass, jboolean hold) {
    std::lock_guard guard(gateLock);
    if (hold) {
        sendGate() = std::make_unique<control::Gate>(control::Operation::sendChanges);
    } else {
        sendGate().reset();
    }
}

void Java_com_quorvane_tessel_testkit_CloudWorld_awaitHeldSend(JNIEnv*, jclass) {
    control::Gate* gate = nullptr;
    {
        std::lock_guard guard(gateLock);
        gate = sendGate().get();
    }
    if (gate != nullptr) gate->waitUntilHeld();
}

jint Java_com_quorvane_tessel_testkit_CloudWorld_liveEngines(JNIEnv*, jclass) {
    foundation::waitForDetached();
    return control::liveEngines();
}
