/*
 * Checks that the flag starts false and reads back true once set, then sets it back to false.
 */
#include "audio/canorus/model_hub.h"

#include <gtest/gtest.h>

namespace {

using namespace tessel::canorus;

TEST(ModelHub, OfflineFlag) {
    EXPECT_FALSE(ModelHub::offlineMode());
    ModelHub::setOfflineMode(true);
    EXPECT_TRUE(ModelHub::offlineMode());
    ModelHub::setOfflineMode(false);
}

}  // namespace
