// Natives of the test kit's SystemSpeechWorld.
#include "com_quorvane_tessel_testkit_SystemSpeechWorld.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "audio/jni/jni_kit.h"
#include "base/mutex.h"
#include "platform/foundation/process_info_control.h"
#include "platform/speech/control.h"

namespace sc = speech::control;
using tessel::jni::Text;

namespace {

// The texts of a string array; a null array or element reads as none or empty.
std::vector<std::string> texts(JNIEnv* env, jobjectArray array) {
    std::vector<std::string> result;
    if (array == nullptr) return result;
    const jsize size = env->GetArrayLength(array);
    for (jsize i = 0; i < size; ++i) {
        // Each element's local reference is deleted before the next is fetched, so a long array
        // does not pile up local references.
        auto element = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        result.push_back(Text::orEmpty(env, element).str());
        env->DeleteLocalRef(element);
    }
    return result;
}

// Copies the elements in one region call; a null array gives an empty vector.
std::vector<double> doubles(JNIEnv* env, jdoubleArray array) {
    std::vector<double> result;
    if (array == nullptr) return result;
    result.resize(std::size_t(env->GetArrayLength(array)));
    env->GetDoubleArrayRegion(array, 0, jsize(result.size()), result.data());
    return result;
}

// NaN is how the Java side marks an absent number; for example {0.9, NaN} becomes {0.9, no value}.
std::optional<double> unlessNaN(double value) {
    return std::isnan(value) ? std::nullopt : std::optional(value);
}

// The control replaces the whole list of supported locales; the kit keeps what it was given
// since the last reset.
struct Supported {
    tessel::Mutex mutex_;
    std::vector<sc::SupportedLocale> locales GUARDED_BY(mutex_);
};
Supported& supported() {
    // Created on first use and never deleted.
    static auto* instance = new Supported;
    return *instance;
}

}  // namespace

void Java_com_quorvane_tessel_testkit_SystemSpeechWorld_reset(JNIEnv*, jclass) {
    // Clears the speech control, then the locales kept here, then puts the system version back to
    // its default.
    sc::reset();
    {
        Supported& s = supported();
        tessel::MutexLock lock(s.mutex_);
        s.locales.clear();
    }
    foundation::control::setOperatingSystemVersion(foundation::kDefaultOperatingSystemVersion);
}

void Java_com_quorvane_tessel_testkit_SystemSpeechWorld_setSystemVersion(JNIEnv*, jclass,
                                                                         jint major, jint minor) {
    // The patch part of the version is always 0.
    foundation::control::setOperatingSystemVersion({major, minor, 0});
}

void Java_com_quorvane_tessel_testkit_SystemSpeechWorld_supportLocale(JNIEnv* env, jclass,
                                                                      jstring identifier,
                                                                      jobjectArray equivalents) {
    Supported& s = supported();
    tessel::MutexLock lock(s.mutex_);
    // Each call appends, even for an identifier already given, and then hands the whole kept list
    // to the control, because the control replaces its list each time. The lock is held across the
    // control call, so two concurrent callers cannot pass their lists in the wrong order.
    s.locales.push_back({Text::orEmpty(env, identifier).str(), texts(env, equivalents)});
    sc::setSupportedLocales(s.locales);
}

void Java_com_quorvane_tessel_testkit_SystemSpeechWorld_setInstalledLocales(
    JNIEnv* env, jclass, jobjectArray identifiers) {
    sc::setInstalledLocales(texts(env, identifiers));
}

jboolean Java_com_quorvane_tessel_testkit_SystemSpeechWorld_awaitInstallations(
    JNIEnv*, jclass, jint count, jlong timeoutMillis) {
    // Returns what the control reports for `count` running installations within the timeout.
    return sc::waitForRunningInstallations(std::size_t(count),
                                           std::chrono::milliseconds(timeoutMillis));
}

void Java_com_quorvane_tessel_testkit_SystemSpeechWorld_setInstallationProgress(JNIEnv*, jclass,
                                                                                jdouble fraction) {
    sc::setInstallationProgress(fraction);
}

jboolean Java_com_quorvane_tessel_testkit_SystemSpeechWorld_completeInstallation(JNIEnv*, jclass) {
    return sc::completeInstallation();
}

void Java_com_quorvane_tessel_testkit_SystemSpeechWorld_setBestAudioFormat(
    JNIEnv*, jclass, jboolean floatSamples, jdouble rate, jint channels, jboolean interleaved) {
    // floatSamples picks 32-bit float samples, otherwise 16-bit integer samples; the rate and the
    // interleaving pass through unchanged.
    sc::setBestAudioFormat(
        speech::AVAudioFormat::make(floatSamples ? speech::AVAudioCommonFormat::pcmFormatFloat32
                                                 : speech::AVAudioCommonFormat::pcmFormatInt16,
                                    rate, std::uint32_t(channels), interleaved));
}

void Java_com_quorvane_tessel_testkit_SystemSpeechWorld_setWords(JNIEnv* env, jclass,
                                                                 jobjectArray words,
                                                                 jdoubleArray confidences) {
    const std::vector<std::string> spoken = texts(env, words);
    const std::vector<double> values = doubles(env, confidences);
    std::vector<sc::Word> script;
    // There is one word per text. A missing confidence or a NaN gives no confidence, and extra
    // confidences are ignored; for example, words {a, b, c} with {0.5, NaN} give 0.5, none and
    // none.
    for (std::size_t i = 0; i < spoken.size(); ++i)
        script.push_back({spoken[i], i < values.size() ? unlessNaN(values[i]) : std::nullopt});
    sc::setWords(std::move(script));
}

void Java_com_quorvane_tessel_testkit_SystemSpeechWorld_scriptAnalysis(JNIEnv* env, jclass,
                                                                       jobjectArray texts_,
                                                                       jdoubleArray confidences,
                                                                       jdoubleArray starts,
                                                                       jdoubleArray durations) {
    const std::vector<std::string> runs = texts(env, texts_);
    const std::vector<double> confidence = doubles(env, confidences);
    const std::vector<double> start = doubles(env, starts);
    const std::vector<double> duration = doubles(env, durations);
    sc::ScriptedAnalysis analysis;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        sc::Run run{runs[i], std::nullopt, std::nullopt};
        if (i < confidence.size()) run.confidence = unlessNaN(confidence[i]);
        // A time range needs both a start and a duration at index i and a start that is not NaN; a
        // NaN duration is kept as it is.
        if (i < start.size() && i < duration.size() && !std::isnan(start[i]))
            run.timeRange = std::pair{start[i], duration[i]};
        // Each run becomes a result of its own that holds only that run.
        analysis.results.push_back({run});
    }
    sc::scriptAnalysis(std::move(analysis));
}
