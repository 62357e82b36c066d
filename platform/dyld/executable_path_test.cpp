/*
 * Checks _NSGetExecutablePath against the /proc/self/exe link as read by std::filesystem. A buffer
 * that fits must receive the path, and size must stay unchanged. One that is too small must return
 * -1, report the size needed and leave the buffer untouched.
 */
#include "platform/dyld/executable_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(ExecutablePath, GivesTheRunningFileWhenTheBufferFits) {
    const std::string expected = std::filesystem::read_symlink("/proc/self/exe");
    const auto exact = static_cast<std::uint32_t>(expected.size() + 1);
    // Tries an exact fit (the path plus its NUL), one spare byte and a roomy 4096 bytes.
    for (std::uint32_t capacity : {exact, exact + 1, std::uint32_t{4096}}) {
        std::vector<char> buffer(capacity, 'x');
        std::uint32_t size = capacity;
        ASSERT_EQ(_NSGetExecutablePath(buffer.data(), &size), 0) << capacity;
        EXPECT_EQ(std::string(buffer.data()), expected);
        EXPECT_EQ(size, capacity);  // untouched on success
    }
}

TEST(ExecutablePath, TooSmallABufferReportsTheSizeNeededAndStaysUntouched) {
    const std::string expected = std::filesystem::read_symlink("/proc/self/exe");
    const auto needed = static_cast<std::uint32_t>(expected.size() + 1);
    // Tries capacities of 0, 1 and one byte short of a fit. The real buffer always holds needed
    // bytes of 'x', so the comparison below catches any write at all.
    for (std::uint32_t capacity : {std::uint32_t{0}, std::uint32_t{1}, needed - 1}) {
        std::vector<char> buffer(needed, 'x');
        std::uint32_t size = capacity;
        EXPECT_EQ(_NSGetExecutablePath(buffer.data(), &size), -1) << capacity;
        EXPECT_EQ(size, needed);
        EXPECT_EQ(buffer, std::vector<char>(needed, 'x'));
    }
}

}  // namespace
