// Natives of the test kit's TapHardware, EngineWorld and JniBaseline.
#include "com_quorvane_tessel_testkit_EngineWorld.h"
#include "com_quorvane_tessel_testkit_JniBaseline.h"
#include "com_quorvane_tessel_testkit_TapHardware.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "audio/jni/jni_kit.h"
#include "platform/avfaudio/control.h"
#include "platform/coreaudio/control.h"

namespace av = avfaudio::control;
namespace ca = coreaudio::control;
using tessel::jni::Elements;

void Java_com_quorvane_tessel_testkit_TapHardware_setHostTimeBase(JNIEnv*, jclass, jint numer,
                                                                  jint denom) {
    ca::setHostTimeBase(std::uint32_t(numer), std::uint32_t(denom));
}

void Java_com_quorvane_tessel_testkit_TapHardware_setDefaultSystemOutputDevice(JNIEnv*, jclass,
                                                                               jint device) {
    ca::setDefaultSystemOutputDevice(coreaudio::AudioObjectID(device));
}

void Java_com_quorvane_tessel_testkit_TapHardware_setTapFormat(JNIEnv*, jclass, jdouble rate,
                                                               jint channels,
                                                               jboolean interleaved) {
    // Whatever ca::floatFormat builds from the rate, channel count and interleaving flag becomes
    // the tap's format; the jint count is cast to uint32_t unchecked.
    ca::setTapFormat(ca::floatFormat(rate, std::uint32_t(channels), interleaved));
}

void Java_com_quorvane_tessel_testkit_TapHardware_playTone(JNIEnv*, jclass, jint process,
                                                           jdouble hz, jdouble amplitude) {
    // The signal is a sine of frequency hz scaled by amplitude, computed from the frame index and
    // the rate passed to the callback; the third argument is ignored. At 1000 Hz and rate 48000 it
    // repeats every 48 frames.
    ca::setProcessSignal(
        coreaudio::AudioObjectID(process),
        [hz, amplitude](std::uint64_t frame, double rate, std::uint32_t) {
            return float(amplitude * std::sin(2 * std::numbers::pi * hz * double(frame) / rate));
        });
}

jint Java_com_quorvane_tessel_testkit_TapHardware_runIOCycles(JNIEnv*, jclass, jint cycles,
                                                              jint frames) {
    return jint(ca::runIOCycles(std::uint32_t(cycles), std::uint32_t(frames)));
}

jint Java_com_quorvane_tessel_testkit_TapHardware_liveObjects(JNIEnv*, jclass) {
    // Taps and aggregate devices are summed, so zero means neither kind is left in the coreaudio
    // control's lists.
    return jint(ca::taps().size() + ca::aggregateDevices().size());
}

void Java_com_quorvane_tessel_testkit_EngineWorld_reset(JNIEnv*, jclass) {
    av::reset();
}

void Java_com_quorvane_tessel_testkit_EngineWorld_setInputFormat(JNIEnv*, jclass, jdouble rate,
                                                                 jint channels) {
    av::setInputFormat({rate, std::uint32_t(channels)});
}

void Java_com_quorvane_tessel_testkit_EngineWorld_failStart(JNIEnv*, jclass, jboolean fail) {
    av::failStart(fail);
}

// The Java array is planar: `channels` blocks of equal length one after another, so channel c
// starts at c * frames. With 10 samples and 3 channels, frames is 3 and the tenth sample is
// dropped.
jint Java_com_quorvane_tessel_testkit_EngineWorld_render(JNIEnv* env, jclass, jfloatArray samples,
                                                         jint channels, jlong hostTime,
                                                         jboolean hostTimeValid) {
    Elements<jfloatArray> elements(env, samples);
    // The channel check comes before the division so that zero never divides and a negative count
    // never becomes a huge size.
    if (!elements.ok() || channels <= 0) return -1;
    const std::size_t frames = std::size_t(elements.size()) / std::size_t(channels);
    av::RenderBuffer buffer;
    for (jint c = 0; c < channels; ++c) {
        const float* start = elements.data() + std::size_t(c) * frames;
        buffer.channels.emplace_back(start, start + frames);
    }
    buffer.hostTime = std::uint64_t(hostTime);
    buffer.hostTimeValid = hostTimeValid;
    return jint(av::render(buffer));
}

jint Java_com_quorvane_tessel_testkit_EngineWorld_postConfigurationChange(JNIEnv*, jclass) {
    return jint(av::postConfigurationChange());
}

jint Java_com_quorvane_tessel_testkit_EngineWorld_liveEngines(JNIEnv*, jclass) {
    return jint(av::engines().size());
}

jint Java_com_quorvane_tessel_testkit_EngineWorld_selectedDevice(JNIEnv*, jclass) {
    // The first listed engine's current device is reported; 0 stands for no engine as well as an
    // engine with no current device.
    const auto engines = av::engines();
    return engines.empty() ? 0 : jint(engines[0].currentDevice.value_or(0));
}

// Fills the front of the Java array with up to 65536 values of 0.5 through Elements, then reports
// the number copied both as the result and in the first slot of `count`.
jint Java_com_quorvane_tessel_testkit_JniBaseline_copyInto(JNIEnv* env, jclass, jfloatArray samples,
                                                           jlongArray count) {
    // A function-local static, so the source vector is built once on the first call and reused by
    // later calls.
    static const std::vector<float> source(1 << 16, 0.5f);
    jint copied = 0;
    {
        // The inner scope ends this Elements before setFirst touches the other array.
        Elements<jfloatArray> elements(env, samples);
        if (elements.ok()) {
            copied = std::min<jint>(elements.size(), jint(source.size()));
            std::memcpy(elements.data(), source.data(), std::size_t(copied) * sizeof(float));
            // commit runs only when at least one value was copied, so an empty array is never
            // committed.
            if (copied > 0) elements.commit();
        }
    }
    tessel::jni::setFirst(env, count, copied);
    return copied;
}

// Copies the Java samples out, then gives the process a signal that maps each output frame to a
// source index by the ratio of the two rates, giving silence past the end. With source 24000 and
// output 48000, frame 1000 reads index 500.
void Java_com_quorvane_tessel_testkit_TapHardware_playSamples(JNIEnv* env, jclass, jint process,
                                                              jfloatArray samples,
                                                              jdouble sampleRate) {
    std::vector<float> audio;
    {
        Elements<jfloatArray> elements(env, samples);
        // The !(sampleRate > 0) form also rejects NaN; on either failure the process keeps its
        // previous signal.
        if (!elements.ok() || !(sampleRate > 0)) return;
        // The samples are copied inside this scope so the lambda owns them after Elements is gone.
        audio.assign(elements.data(), elements.data() + elements.size());
    }
    ca::setProcessSignal(
        coreaudio::AudioObjectID(process),
        [audio = std::move(audio), sampleRate](std::uint64_t frame, double rate, std::uint32_t) {
            const auto index = std::uint64_t(double(frame) * sampleRate / rate);
            return index < audio.size() ? audio[index] : 0.0f;
        });
}
