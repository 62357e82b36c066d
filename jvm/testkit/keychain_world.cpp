// Natives of the test kit's KeychainWorld.
#include "com_quorvane_tessel_testkit_KeychainWorld.h"

#include "platform/security/control.h"

namespace control = security::control;

void Java_com_quorvane_tessel_testkit_KeychainWorld_reset(JNIEnv*, jclass) {
    control::reset();
}

void Java_com_quorvane_tessel_testkit_KeychainWorld_setEntitled(JNIEnv*, jclass,
                                                                jboolean entitled) {
    control::setKeychainEntitled(entitled != JNI_FALSE);
}

void Java_com_quorvane_tessel_testkit_KeychainWorld_useSecretService(JNIEnv*, jclass) {
    control::useSecretService();
}

jint Java_com_quorvane_tessel_testkit_KeychainWorld_takeLookups(JNIEnv*, jclass) {
    jint lookups = 0;
    for (const auto& call : control::takeCalls()) {
        if (call.function == control::Function::copyMatching) ++lookups;
    }
    return lookups;
}
