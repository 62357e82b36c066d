// Natives of the test kit's CloudWorld.
#include "com_quorvane_tessel_testkit_CloudWorld.h"

#include <memory>

#include "base/mutex.h"

#include "platform/cloudkit/control.h"
#include "platform/foundation/tasks.h"
#include "platform/security/control.h"

namespace control = cloudkit::control;

namespace {
// The gate that holds sends, while the Java side asks for it.
struct SendGate {
    // The mutex guards only the unique_ptr; waiting on the gate happens outside it.
    tessel::Mutex mutex_;
    std::unique_ptr<control::Gate> gate GUARDED_BY(mutex_);
};
SendGate& sendGate() {
    // Allocated once and never deleted, so the object is not destroyed during static destruction
    // at exit.
    static auto* instance = new SendGate;
    return *instance;
}
}  // namespace

// Any held gate is dropped first, then the cloud and signature controls are reset.
void Java_com_quorvane_tessel_testkit_CloudWorld_reset(JNIEnv*, jclass) {
    {
        SendGate& s = sendGate();
        tessel::MutexLock lock(s.mutex_);
        s.gate.reset();
    }
    control::resetCloud();
    security::control::resetSignature();
}

void Java_com_quorvane_tessel_testkit_CloudWorld_setAccountStatus(JNIEnv*, jclass, jint status) {
    control::setAccountStatus(cloudkit::CKAccountStatus(status));
}

void Java_com_quorvane_tessel_testkit_CloudWorld_holdSends(JNIEnv*, jclass, jboolean hold) {
    SendGate& s = sendGate();
    tessel::MutexLock lock(s.mutex_);
    if (hold) {
        // Holding again while a gate exists replaces it, destroying the earlier gate.
        s.gate = std::make_unique<control::Gate>(control::Operation::sendChanges);
    } else {
        s.gate.reset();
    }
}

// The pointer is read under the lock and waited on without it, so holdSends and reset are not
// blocked meanwhile; with no gate held it returns at once.
void Java_com_quorvane_tessel_testkit_CloudWorld_awaitHeldSend(JNIEnv*, jclass) {
    control::Gate* gate = nullptr;
    {
        SendGate& s = sendGate();
        tessel::MutexLock lock(s.mutex_);
        gate = s.gate.get();
    }
    if (gate != nullptr) gate->waitUntilHeld();
}

jint Java_com_quorvane_tessel_testkit_CloudWorld_liveEngines(JNIEnv*, jclass) {
    // Detached foundation tasks are waited for before the engine count is read.
    foundation::waitForDetached();
    return control::liveEngines();
}
