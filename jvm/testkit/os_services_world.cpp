/*
 * Lets Java tests set and read the avfoundation, foundation process-info and appkit controls:
 * microphone authorization and pending requests, thermal state, low-power mode, recorded
 * activities and opened URLs. Record lists come back as parallel Java arrays, one per field, each
 * built in list order. drainMain runs an empty block synchronously on the main dispatch queue, and
 * reset calls it between the process-info and appkit resets.
 */
#include "com_quorvane_tessel_testkit_OsServicesWorld.h"

#include <chrono>
#include <string>
#include <vector>

#include "audio/jni/jni_kit.h"
#include "platform/appkit/control.h"
#include "platform/avfoundation/control.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/process_info_control.h"

using tessel::jni::newString;

namespace {
// Builds a Java String[]; null comes back if the class lookup, the array or any element string
// fails. Each element's local reference is deleted as soon as it is stored.
jobjectArray strings(JNIEnv* env, const std::vector<std::string>& texts) {
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jobjectArray array = env->NewObjectArray(jsize(texts.size()), stringClass, nullptr);
    for (jsize i = 0; array != nullptr && i < jsize(texts.size()); ++i) {
        jstring text = newString(env, std::string_view(texts[std::size_t(i)]));
        if (text == nullptr) return nullptr;
        env->SetObjectArrayElement(array, i, text);
        env->DeleteLocalRef(text);
    }
    return array;
}

void drainMain() {
    // sync returns only after the empty block has run on the main queue.
    foundation::DispatchQueue::main().sync([] {});
}
}  // namespace

void Java_com_quorvane_tessel_testkit_OsServicesWorld_reset(JNIEnv*, jclass) {
    avfoundation::control::reset();
    foundation::control::resetProcessInfo();
    // Draining here lets main-queue work queued by the earlier resets run before appkit is reset.
    drainMain();
    appkit::control::reset();
}

void Java_com_quorvane_tessel_testkit_OsServicesWorld_setMicAuthorization(JNIEnv*, jclass,
                                                                          jint status) {
    avfoundation::control::setAuthorizationStatus(avfoundation::AVAuthorizationStatus(status));
}

jboolean Java_com_quorvane_tessel_testkit_OsServicesWorld_awaitMicRequests(JNIEnv*, jclass,
                                                                           jint count,
                                                                           jlong timeoutMillis) {
    // A negative count becomes a very large size_t when cast.
    return avfoundation::control::waitForPendingRequests(std::size_t(count),
                                                         std::chrono::milliseconds(timeoutMillis));
}

void Java_com_quorvane_tessel_testkit_OsServicesWorld_answerMicRequests(JNIEnv*, jclass,
                                                                        jboolean granted) {
    avfoundation::control::answer(granted);
}

jlongArray Java_com_quorvane_tessel_testkit_OsServicesWorld_activityOptions(JNIEnv* env, jclass) {
    std::vector<jlong> options;
    // Options go out in activity order, so index i here matches index i in activityReasons and
    // activityEndCounts while the activities stay unchanged.
    for (const auto& record : foundation::control::activities()) {
        options.push_back(jlong(record.options));
    }
    jlongArray array = env->NewLongArray(jsize(options.size()));
    // An empty list still yields a zero-length array; only the region copy is skipped.
    if (array != nullptr && !options.empty()) {
        env->SetLongArrayRegion(array, 0, jsize(options.size()), options.data());
    }
    return array;
}

jobjectArray Java_com_quorvane_tessel_testkit_OsServicesWorld_activityReasons(JNIEnv* env, jclass) {
    std::vector<std::string> reasons;
    for (const auto& record : foundation::control::activities()) reasons.push_back(record.reason);
    return strings(env, reasons);
}

jintArray Java_com_quorvane_tessel_testkit_OsServicesWorld_activityEndCounts(JNIEnv* env, jclass) {
    std::vector<jint> counts;
    for (const auto& record : foundation::control::activities()) counts.push_back(record.endCount);
    jintArray array = env->NewIntArray(jsize(counts.size()));
    if (array != nullptr && !counts.empty()) {
        env->SetIntArrayRegion(array, 0, jsize(counts.size()), counts.data());
    }
    return array;
}

void Java_com_quorvane_tessel_testkit_OsServicesWorld_setThermalState(JNIEnv*, jclass, jint state) {
    foundation::control::setThermalState(foundation::NSProcessInfoThermalState(state));
}

void Java_com_quorvane_tessel_testkit_OsServicesWorld_setLowPowerMode(JNIEnv*, jclass,
                                                                      jboolean enabled) {
    foundation::control::setLowPowerMode(enabled);
}

void Java_com_quorvane_tessel_testkit_OsServicesWorld_drainMainQueue(JNIEnv*, jclass) {
    // Lets a test wait until the main queue has run the empty block, the same step reset uses.
    drainMain();
}

jobjectArray Java_com_quorvane_tessel_testkit_OsServicesWorld_openedUrls(JNIEnv* env, jclass) {
    std::vector<std::string> urls;
    for (const auto& opened : appkit::control::openedURLs()) urls.push_back(opened.url);
    return strings(env, urls);
}

jbooleanArray Java_com_quorvane_tessel_testkit_OsServicesWorld_openedOnMainThread(JNIEnv* env,
                                                                                  jclass) {
    std::vector<jboolean> flags;
    // One flag per opened URL, in the same order as openedUrls.
    for (const auto& opened : appkit::control::openedURLs()) flags.push_back(opened.onMainThread);
    jbooleanArray array = env->NewBooleanArray(jsize(flags.size()));
    if (array != nullptr && !flags.empty()) {
        env->SetBooleanArrayRegion(array, 0, jsize(flags.size()), flags.data());
    }
    return array;
}
