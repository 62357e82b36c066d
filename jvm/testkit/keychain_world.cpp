// Natives of the test kit's KeychainWorld.
#include "com_quorvane_tessel_testkit_KeychainWorld.h"

#include <string_view>
#include <vector>

#include "audio/desktop/keychain/c_interface.h"
#include "audio/jni/jni_kit.h"
#include "platform/localauthentication/control.h"
#include "platform/security/control.h"
#include "platform/security/status.h"

namespace control = security::control;
namespace la = localauthentication::control;

void Java_com_quorvane_tessel_testkit_KeychainWorld_reset(JNIEnv*, jclass) {
    control::reset();
    la::reset();
}

void Java_com_quorvane_tessel_testkit_KeychainWorld_setEntitled(JNIEnv*, jclass,
                                                                jboolean entitled) {
    // Any value other than JNI_FALSE counts as entitled.
    control::setKeychainEntitled(entitled != JNI_FALSE);
}

void Java_com_quorvane_tessel_testkit_KeychainWorld_useSecretService(JNIEnv*, jclass) {
    control::useSecretService();
}

// Stores `size` bytes, all equal to fill, under service and account through nb_keychain_set and
// returns its status; an unreadable string or a negative size returns errSecParam without calling
// it. Size 0 passes an empty vector's data with length 0.
jint Java_com_quorvane_tessel_testkit_KeychainWorld_setFilled(JNIEnv* env, jclass, jstring service,
                                                              jstring account, jint size,
                                                              jbyte fill) {
    const auto serviceText = tessel::jni::Text::checked(env, service);
    const auto accountText = tessel::jni::Text::checked(env, account);
    if (!serviceText.ok() || !accountText.ok() || size < 0) return security::errSecParam;
    const std::vector<std::uint8_t> value(std::size_t(size), static_cast<std::uint8_t>(fill));
    return nb_keychain_set(serviceText.c_str(), accountText.c_str(), value.data(), size);
}

jint Java_com_quorvane_tessel_testkit_KeychainWorld_takeLookups(JNIEnv*, jclass) {
    jint lookups = 0;
    // Only copyMatching calls are counted; calls to other functions are skipped.
    for (const auto& call : control::takeCalls()) {
        if (call.function == control::Function::copyMatching) ++lookups;
    }
    return lookups;
}

void Java_com_quorvane_tessel_testkit_KeychainWorld_setBiometryEnrolled(JNIEnv*, jclass,
                                                                        jboolean enrolled) {
    la::setBiometryEnrolled(enrolled != JNI_FALSE);
}

void Java_com_quorvane_tessel_testkit_KeychainWorld_answerPrompt(JNIEnv*, jclass, jint answer) {
    // Java's 0, 1 and 2 map to approved, cancelled and noMatch in that order.
    constexpr localauthentication::PromptAnswer kAnswers[] = {
        localauthentication::PromptAnswer::approved, localauthentication::PromptAnswer::cancelled,
        localauthentication::PromptAnswer::noMatch};
    // Any other value is ignored and no prompt is answered.
    if (answer >= 0 && answer < 3) la::answerPrompt(kAnswers[answer]);
}

jobjectArray Java_com_quorvane_tessel_testkit_KeychainWorld_takePromptReasons(JNIEnv* env, jclass) {
    // The reasons are taken before any JNI call, so they are gone from the control even if
    // building the array fails.
    const auto reasons = la::takeReasons();
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jobjectArray array = env->NewObjectArray(jsize(reasons.size()), stringClass, nullptr);
    for (jsize i = 0; array != nullptr && i < jsize(reasons.size()); ++i) {
        jstring text = tessel::jni::newString(env, std::string_view(reasons[std::size_t(i)]));
        // On a failed element the partly filled array is abandoned and null returned.
        if (text == nullptr) return nullptr;
        env->SetObjectArrayElement(array, i, text);
        env->DeleteLocalRef(text);
    }
    return array;
}
