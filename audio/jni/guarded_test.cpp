/*
 * Checks that guarded returns fn's value, or the fallback for any thrown type, and that the void
 * form swallows throws.
 */
#include "audio/jni/guarded.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace tessel::jni {
namespace {

TEST(Guarded, AnswersTheValueOrTheFallbackForAnyThrow) {
    EXPECT_EQ(guarded(std::int32_t(-1), [] { return std::int32_t(7); }), 7);
    EXPECT_EQ(guarded(std::int32_t(-1), []() -> std::int32_t { throw std::runtime_error("x"); }),
              -1);
    EXPECT_EQ(guarded(0.0, []() -> double { throw 42; }), 0.0);  // not only std::exception
    const char* none = nullptr;
    EXPECT_EQ(guarded(none, []() -> const char* { throw std::bad_alloc(); }), nullptr);
}

TEST(Guarded, AVoidCallSwallowsWhatItThrowsAndRunsOnce) {
    int calls = 0;
    guarded([&] {
        ++calls;
        throw std::logic_error("x");
    });
    // The second call shows that the first throw left guarded usable, and that each call ran its
    // body once.
    guarded([&] { ++calls; });
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tessel::jni
