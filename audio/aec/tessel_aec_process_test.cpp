// What only a process of its own shows: the first handles it issues, and its exit.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/aec/c_interface.h"

namespace {

TEST(EchoCancellerHandles, CountUpFromOneAndAreNeverReused) {
    EXPECT_EQ(nb_aec_create(16000), 1);
    EXPECT_EQ(nb_aec_create(48000), 2);
    nb_aec_destroy(1);
    nb_aec_destroy(1);
    nb_aec_destroy(77);
    EXPECT_EQ(nb_aec_create(16000), 3);

    std::vector<float> far(480, 0.0f), near(480, 0.5f);
    EXPECT_EQ(nb_aec_process(1, far.data(), near.data(), 160), -1);
    EXPECT_EQ(near, std::vector<float>(480, 0.5f));
    EXPECT_EQ(nb_aec_process(2, far.data(), near.data(), 480), 0);
    EXPECT_EQ(nb_aec_process(3, far.data(), near.data(), 160), 0);
    nb_aec_destroy(2);
    nb_aec_destroy(3);
}

TEST(EchoCancellerExit, ThreadsStillCallingInWhileTheProcessExitsFindTheCancellers) {
    // Static destructors run in exit() while such a thread (a JVM daemon thread) keeps going on
    // cancellers that were never destroyed.
    EXPECT_EXIT(
        {
            std::vector<int> handles;
            for (int i = 0; i < 8; ++i) handles.push_back(nb_aec_create(16000));
            std::atomic<int> frames{0};
            std::thread([&frames, handles] {
                std::vector<float> far(160, 0.1f), near(160, 0.05f);
                for (;;) {
                    for (int handle : handles) nb_aec_process(handle, far.data(), near.data(), 160);
                    nb_aec_destroy(nb_aec_create(16000));
                    frames.fetch_add(1);
                    frames.notify_all();
                }
            }).detach();
            for (int seen = frames.load(); seen < 5; seen = frames.load()) frames.wait(seen);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
