// In a process of its own: the canceller handles this process issues start at 1.
#include <gtest/gtest.h>

#include <vector>

#include "audio/aec/tessel_aec.h"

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

}  // namespace
