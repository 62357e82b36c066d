/*
 * Checks the registry's handle numbering: handles count up from 1, a freed handle is not issued
 * again before the wrap, numbering wraps after the largest 32-bit handle, and a handle still in
 * use is skipped.
 */
#include "audio/sync/sync_sessions.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessel::sync {
namespace {

TEST(SyncSessions, HandlesCountUpWrapToOneAndSkipHandlesInUse) {
    constexpr auto kLast = std::numeric_limits<std::int32_t>::max();
    SyncSessions sessions;
    auto first = SyncSession::create(std::nullopt);
    EXPECT_EQ(sessions.add(first), 1);
    EXPECT_EQ(sessions.add(SyncSession::create(std::nullopt)), 2);
    EXPECT_EQ(sessions.remove(2) != nullptr, true);
    // Handle 2 was freed, but numbering goes on from where it stopped, so the next add gets 3.
    EXPECT_EQ(sessions.add(SyncSession::create(std::nullopt)), 3);  // 2 is not issued again

    // Jumps near the top so the wrap is reached in a few adds.
    sessions.setNext(kLast - 1);
    EXPECT_EQ(sessions.add(SyncSession::create(std::nullopt)), kLast - 1);
    EXPECT_EQ(sessions.add(SyncSession::create(std::nullopt)), kLast);
    // After the largest handle comes 1 again, but 1 is still open: never replaced.
    EXPECT_EQ(sessions.add(SyncSession::create(std::nullopt)), 2);
    // The session under 1 survived the wrap; once it is removed, both get and a second remove find
    // nothing.
    EXPECT_EQ(sessions.get(1), first);
    EXPECT_EQ(sessions.remove(1), first);
    EXPECT_EQ(sessions.get(1), nullptr);
    EXPECT_EQ(sessions.remove(1), nullptr);
}

}  // namespace
}  // namespace tessel::sync
