/*
 * Controls the avfaudio players from Java tests: switch their output to the test clock, reset
 * them, advance the clock, hold length scans, and copy a file to a path given as raw bytes.
 */
#include "com_quorvane_tessel_testkit_MediaWorld.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "audio/jni/jni_kit.h"
#include "platform/avfaudio/control.h"

void Java_com_quorvane_tessel_testkit_MediaWorld_useTestClock(JNIEnv*, jclass) {
    avfaudio::control::setPlayerOutput(avfaudio::control::PlayerOutput::testClock);
}

void Java_com_quorvane_tessel_testkit_MediaWorld_reset(JNIEnv*, jclass) {
    avfaudio::control::resetPlayers();
}

void Java_com_quorvane_tessel_testkit_MediaWorld_advanceClock(JNIEnv*, jclass, jdouble seconds) {
    avfaudio::control::advancePlayerClock(seconds);
}

void Java_com_quorvane_tessel_testkit_MediaWorld_holdLengthScans(JNIEnv*, jclass, jboolean hold) {
    avfaudio::control::holdLengthScans(hold != JNI_FALSE);
}

jboolean Java_com_quorvane_tessel_testkit_MediaWorld_copyFile(JNIEnv* env, jclass, jstring from,
                                                              jbyteArray to) {
    tessel::jni::Text source = tessel::jni::Text::checked(env, from);
    tessel::jni::Elements<jbyteArray> target(env, to);
    if (!source.ok() || !target.ok()) return false;
    // The destination path is taken as the array's raw bytes with their length, with no terminator
    // needed and no re-encoding.
    const std::string path(reinterpret_cast<const char*>(target.data()),
                           std::size_t(target.size()));
    std::error_code error;
    // The error_code overload does not throw: any failure returns false, including an existing
    // target, since the default copy options refuse to overwrite.
    return std::filesystem::copy_file(source.str(), path, error);
}
