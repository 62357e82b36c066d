// Natives of the test kit's SpeechWorld.
#include "com_quorvane_tessel_testkit_SpeechWorld.h"

#include <vector>

#include "audio/jni/jni_kit.h"
#include "audio/speech/c_interface.h"
#include "platform/coreml/control.h"
#include "tools/toy_models/generator.h"
#include "tools/toy_models/tone_language.h"

using tessel::jni::Elements;

// Converts the folder first and returns false if that fails; any exception from the writer also
// gives false, so no C++ exception reaches the JVM.
jboolean Java_com_quorvane_tessel_testkit_SpeechWorld_writeToyModels(JNIEnv* env, jclass,
                                                                     jstring folder) {
    const auto path = tessel::jni::Text::checked(env, folder);
    if (!path.ok()) return JNI_FALSE;
    try {
        tessel::toymodels::writeModelSet(path.str());
        return JNI_TRUE;
    } catch (...) {
        return JNI_FALSE;
    }
}

jfloatArray Java_com_quorvane_tessel_testkit_SpeechWorld_render(JNIEnv* env, jclass,
                                                                jintArray tokenIds,
                                                                jintArray onsets, jintArray holds,
                                                                jint totalSamples) {
    std::vector<float> audio;
    try {
        // All three arrays must be readable and of equal length, and element i of each gives the
        // id, onset and hold of note i; for example, ids {4, 7} with onsets {0} returns null
        // without rendering.
        Elements<jintArray> ids(env, tokenIds), starts(env, onsets), lengths(env, holds);
        if (!ids.ok() || !starts.ok() || !lengths.ok() || ids.size() != starts.size() ||
            ids.size() != lengths.size())
            return nullptr;
        std::vector<tessel::toymodels::Note> notes;
        for (std::int32_t i = 0; i < ids.size(); ++i)
            notes.push_back({ids.data()[i], starts.data()[i], lengths.data()[i]});
        audio = tessel::toymodels::render(notes, totalSamples);
    } catch (...) {
        return nullptr;
    }
    // The Java array is made only after the try block succeeds; when NewFloatArray fails it
    // returns null and no samples are copied.
    jfloatArray array = env->NewFloatArray(jsize(audio.size()));
    if (array != nullptr) env->SetFloatArrayRegion(array, 0, jsize(audio.size()), audio.data());
    return array;
}

void Java_com_quorvane_tessel_testkit_SpeechWorld_failNextArrayCreations(JNIEnv*, jclass,
                                                                         jint count) {
    // Forwards the count unchanged to the Core ML control.
    coreml::control::failNextArrayCreations(count);
}

jstring Java_com_quorvane_tessel_testkit_SpeechWorld_result(JNIEnv* env, jclass, jint handle) {
    // negotiatedString receives the handle's result lookup as a callback that fills a buffer of
    // the capacity it is given.
    return tessel::jni::negotiatedString(
        env, 1,
        [handle](char* buffer, std::int32_t capacity) {
            return nb_speech_result(handle, buffer, capacity);
        },
        true);
}
