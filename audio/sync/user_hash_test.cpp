#include "audio/sync/user_hash.h"

#include <gtest/gtest.h>

namespace tessel::sync {
namespace {

TEST(UserHash, IsTheFirstHalfOfTheSha256OfTheRecordName) {
    // Digests as sha256sum prints them, cut to 32 digits.
    EXPECT_EQ(userHash({"", {"Any"}}), "e3b0c44298fc1c149afbf4c8996fb924");
    EXPECT_EQ(userHash({"abc", {"Any"}}), "ba7816bf8f01cfea414140de5dae2223");
    EXPECT_EQ(userHash({"_1a2b\xC3\xA9", {"Any"}}), "08055647cf50e36af239a6996fb0b628");
    // Only the name counts, not the zone.
    EXPECT_EQ(userHash({"abc", {"Other", "someone"}}), userHash({"abc", {"Any"}}));
}

}  // namespace
}  // namespace tessel::sync
