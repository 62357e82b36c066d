/*
 * Lets Java tests build the coreaudio control's world: reset it, add devices and processes, and
 * choose the default input device. Java strings become optional texts, so a string that Text
 * cannot read leaves the field unset rather than empty.
 */
#include "com_quorvane_tessel_testkit_CoreAudioWorld.h"

#include <vector>

#include "audio/jni/jni_kit.h"
#include "platform/coreaudio/control.h"

namespace control = coreaudio::control;
using tessel::jni::Elements;
using tessel::jni::Text;

namespace {
std::optional<std::string> optionalText(JNIEnv* env, jstring string) {
    Text text = Text::checked(env, string);
    // nullopt when Text reports failure, otherwise a copy of its text.
    return text.ok() ? std::optional(text.str()) : std::nullopt;
}
}  // namespace

void Java_com_quorvane_tessel_testkit_CoreAudioWorld_reset(JNIEnv*, jclass) {
    control::reset();
}

jint Java_com_quorvane_tessel_testkit_CoreAudioWorld_addDevice(JNIEnv* env, jclass, jstring uid,
                                                               jstring name, jintArray channels) {
    control::Device device{optionalText(env, uid), optionalText(env, name), {}};
    // With Null::isEmpty a null channels array reads as no input channels instead of failing.
    Elements<jintArray> counts(env, channels, Elements<jintArray>::Null::isEmpty);
    for (jint i = 0; i < counts.size(); ++i) {
        // Each channel count is cast from jint to uint32_t without a range check.
        device.inputChannels.push_back(std::uint32_t(counts.data()[i]));
    }
    return jint(control::addDevice(device));
}

jint Java_com_quorvane_tessel_testkit_CoreAudioWorld_addProcess(JNIEnv* env, jclass,
                                                                jstring bundleID, jint pid,
                                                                jboolean output, jboolean input) {
    control::Process process;
    process.bundleID = optionalText(env, bundleID);
    // Only -1 means no pid; every other value, other negatives included, is stored.
    if (pid != -1) process.pid = pid;
    process.runningOutput = output;
    process.runningInput = input;
    return jint(control::addProcess(process));
}

void Java_com_quorvane_tessel_testkit_CoreAudioWorld_setDefaultInputDevice(JNIEnv*, jclass,
                                                                           jint device) {
    control::setDefaultInputDevice(coreaudio::AudioObjectID(device));
}
