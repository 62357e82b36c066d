/*
 * Drives the foundationmodels control from Java tests: it sets availability, system version and
 * context size, installs a scripted model with optional gated snapshots and a failure, opens gates
 * and waits for arrivals, and reads per-session records back as Java arrays. Each read-back walks
 * fm::control::sessions() in order, so index i in every returned array refers to the same session
 * as long as sessions do not change between calls. Reset runs twice around waiting for detached
 * tasks.
 */
#include "com_quorvane_tessel_testkit_IntelligenceWorld.h"

#include <chrono>
#include <string>
#include <vector>

#include "audio/jni/jni_kit.h"
#include "platform/foundation/process_info_control.h"
#include "platform/foundation/tasks.h"
#include "platform/foundationmodels/control.h"

namespace fm = foundationmodels;
using tessel::jni::newString;
using tessel::jni::Text;

namespace {
// Sentinels for installModel's failure argument: kNoFailure scripts no failure, kOtherError a
// failure with no kind set; any other value is cast to GenerationError::Kind.
constexpr jint kNoFailure = -1;
constexpr jint kOtherError = -2;

template <typename Field>
auto eachSession(Field field) {
    // The element type is whatever `field` returns for a default-constructed SessionRecord.
    std::vector<decltype(field(fm::control::SessionRecord{}))> values;
    for (const auto& session : fm::control::sessions()) values.push_back(field(session));
    return values;
}

// Builds a Java String[]; null comes back if the class lookup, the array or any element string
// fails. Each element's local reference is deleted at once, so long lists do not pile up local
// references.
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

jintArray ints(JNIEnv* env, const std::vector<jint>& values) {
    jintArray array = env->NewIntArray(jsize(values.size()));
    // A null array is returned as is; an empty vector gives a zero-length array with no region
    // copy.
    if (array != nullptr && !values.empty()) {
        env->SetIntArrayRegion(array, 0, jsize(values.size()), values.data());
    }
    return array;
}
}  // namespace

void Java_com_quorvane_tessel_testkit_IntelligenceWorld_reset(JNIEnv*, jclass) {
    fm::control::reset();  // releases the gates first, so that the jobs can end
    foundation::waitForDetached();
    // This second reset runs only after the detached tasks have finished, so state they left while
    // ending is cleared too.
    fm::control::reset();
    // Reset also restores the default operating system version that setSystemVersion may have
    // changed.
    foundation::control::setOperatingSystemVersion(foundation::kDefaultOperatingSystemVersion);
}

void Java_com_quorvane_tessel_testkit_IntelligenceWorld_setSystemVersion(JNIEnv*, jclass,
                                                                         jint major, jint minor) {
    // The patch version is always 0.
    foundation::control::setOperatingSystemVersion({major, minor, 0});
}

void Java_com_quorvane_tessel_testkit_IntelligenceWorld_setAvailability(JNIEnv*, jclass,
                                                                        jboolean available,
                                                                        jint reason) {
    // Only JNI_TRUE counts as available; reason is cast straight to UnavailableReason whatever the
    // flag.
    fm::control::setAvailability({available == JNI_TRUE, fm::UnavailableReason(reason)});
}

void Java_com_quorvane_tessel_testkit_IntelligenceWorld_setContextSize(JNIEnv*, jclass,
                                                                       jlong tokens) {
    fm::control::setContextSize(tokens);
}

void Java_com_quorvane_tessel_testkit_IntelligenceWorld_installModel(
    JNIEnv* env, jclass, jobjectArray snapshots, jbooleanArray gated, jint failure,
    jstring description, jboolean refuseConcurrentRequests) {
    fm::control::ScriptedModel model;
    const jsize count = env->GetArrayLength(snapshots);
    // gates start false and take count entries from gated, one per snapshot.
    std::vector<jboolean> gates(std::size_t(count), JNI_FALSE);
    if (count > 0) env->GetBooleanArrayRegion(gated, 0, count, gates.data());
    for (jsize i = 0; i < count; ++i) {
        auto snapshot = static_cast<jstring>(env->GetObjectArrayElement(snapshots, i));
        // Each snapshot pairs its text with its gate flag; the local reference is deleted on each
        // pass.
        model.snapshots.push_back({Text::checked(env, snapshot).str(), gates[std::size_t(i)] != 0});
        env->DeleteLocalRef(snapshot);
    }
    if (failure != kNoFailure) {
        fm::control::ScriptedFailure scripted;
        // Example: failure -2 scripts a failure with only a description; failure 0 sets kind to
        // Kind(0). A null description becomes an empty string through orEmpty.
        if (failure != kOtherError) scripted.kind = fm::GenerationError::Kind(failure);
        scripted.description = Text::orEmpty(env, description).str();
        model.failure = scripted;
    }
    model.refuseConcurrentRequests = refuseConcurrentRequests == JNI_TRUE;
    fm::control::installScriptedModel(std::move(model));
}

void Java_com_quorvane_tessel_testkit_IntelligenceWorld_openGate(JNIEnv*, jclass, jint count) {
    fm::control::openGate(count);
}

jboolean Java_com_quorvane_tessel_testkit_IntelligenceWorld_awaitGateArrivals(JNIEnv*, jclass,
                                                                              jint count,
                                                                              jlong timeoutMillis) {
    // Returns whether count gate arrivals were seen within timeoutMillis.
    return fm::control::waitForGateArrivals(count, std::chrono::milliseconds(timeoutMillis));
}

void Java_com_quorvane_tessel_testkit_IntelligenceWorld_awaitIdle(JNIEnv*, jclass) {
    foundation::waitForDetached();
}

jobjectArray Java_com_quorvane_tessel_testkit_IntelligenceWorld_sessionInstructions(JNIEnv* env,
                                                                                    jclass) {
    return strings(env, eachSession([](const auto& s) { return s.instructions; }));
}

jobjectArray Java_com_quorvane_tessel_testkit_IntelligenceWorld_sessionPrompts(JNIEnv* env,
                                                                               jclass) {
    return strings(env, eachSession([](const auto& s) { return s.prompt; }));
}

jintArray Java_com_quorvane_tessel_testkit_IntelligenceWorld_sessionTokenLimits(JNIEnv* env,
                                                                                jclass) {
    // A session with no response-token limit reports 0.
    return ints(
        env, eachSession([](const auto& s) { return jint(s.maximumResponseTokens.value_or(0)); }));
}

jintArray Java_com_quorvane_tessel_testkit_IntelligenceWorld_sessionSnapshotsDelivered(JNIEnv* env,
                                                                                       jclass) {
    return ints(env, eachSession([](const auto& s) { return jint(s.snapshotsDelivered); }));
}

jint Java_com_quorvane_tessel_testkit_IntelligenceWorld_openStreams(JNIEnv*, jclass) {
    return fm::control::openStreams();
}
