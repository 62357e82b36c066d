/*
 * Checks the property reads' error paths and scripted failures, and the host clock's conversions
 * at the default and at a custom time base. The fixture resets the world before each test, so ids
 * start at 2; the host-time tests call control functions directly instead.
 */
#include "platform/coreaudio/coreaudio.h"

#include <gtest/gtest.h>

#include "platform/coreaudio/control.h"
#include "platform/coreaudio/host_time.h"

namespace coreaudio {
namespace {

class CoreAudioTest : public ::testing::Test {
protected:
    void SetUp() override { control::reset(); }
};

TEST_F(CoreAudioTest, ReadsRefuseUnknownObjectsPropertiesAndShortBuffers) {
    const auto device = control::addDevice({"uid", "name", {2}});
    std::uint32_t size = 0, data = 0;
    const AudioObjectPropertyAddress config{kAudioDevicePropertyStreamConfiguration,
                                            kAudioObjectPropertyScopeInput};
    EXPECT_EQ(AudioObjectGetPropertyDataSize(999, config, &size), kAudioHardwareBadObjectError);
    EXPECT_EQ(AudioObjectGetPropertyDataSize(device, {kAudioProcessPropertyPID}, &size),
              kAudioHardwareUnknownPropertyError);
    ASSERT_EQ(AudioObjectGetPropertyDataSize(device, config, &size), kAudioHardwareNoError);
    // One byte short, so the read must fail; the 0xEE fill then shows nothing was written.
    std::uint32_t small = size - 1;
    std::vector<unsigned char> bytes(size, 0xEE);
    EXPECT_EQ(AudioObjectGetPropertyData(device, config, &small, bytes.data()),
              kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(bytes, std::vector<unsigned char>(size, 0xEE));
    std::uint32_t ioSize = 4;
    EXPECT_EQ(AudioObjectGetPropertyData(device, {kAudioObjectPropertyName}, &ioSize, &data),
              kAudioHardwareUnknownPropertyError);  // text is read as text only
}

TEST_F(CoreAudioTest, ScriptedFailuresHitTheChosenReadsOnly) {
    // Bundle ID, pid 5, running output only.
    const auto process = control::addProcess({"com.example", 5, true, false});
    // Only data reads fail, so the size read still reports the int32's 4 bytes.
    control::failProperty(process, kAudioProcessPropertyPID, OSStatus(fourCC("nope")),
                          control::Read::data);
    std::uint32_t size = 0, pid = 0;
    EXPECT_EQ(AudioObjectGetPropertyDataSize(process, {kAudioProcessPropertyPID}, &size), 0);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(AudioObjectGetPropertyData(process, {kAudioProcessPropertyPID}, &size, &pid),
              OSStatus(fourCC("nope")));
    std::optional<std::string> bundle;
    EXPECT_EQ(AudioObjectGetPropertyString(process, {kAudioProcessPropertyBundleID}, &bundle), 0);
    EXPECT_EQ(bundle, "com.example");
    // Reset drops the process, so its old id is no longer known.
    control::reset();
    EXPECT_EQ(AudioObjectGetPropertyDataSize(process, {kAudioProcessPropertyPID}, &size),
              kAudioHardwareBadObjectError);
}

TEST(HostTime, TicksConvertToNanosecondsAndBack) {
    EXPECT_EQ(AudioConvertHostTimeToNanos(24'000'000), 1'000'000'000u);
    // 125/3 is 41.67 ns, truncated to 41.
    EXPECT_EQ(AudioConvertHostTimeToNanos(1), 41u);  // truncated
    EXPECT_EQ(AudioConvertNanosToHostTime(1'000'000'000), 24'000'000u);
    // UINT64_MAX × 125 / 3 exceeds 64 bits, so the result saturates.
    EXPECT_EQ(AudioConvertHostTimeToNanos(UINT64_MAX), UINT64_MAX);
    const auto before = AudioGetCurrentHostTime();
    EXPECT_LE(before, AudioGetCurrentHostTime());
}

TEST(HostTime, TheTimeBaseCanBeSetAndIsRestoredByReset) {
    // A 1/1 base makes ticks and nanoseconds equal.
    ASSERT_TRUE(control::setHostTimeBase(1, 1));
    EXPECT_EQ(AudioConvertHostTimeToNanos(123'456'789), 123'456'789u);
    EXPECT_EQ(AudioConvertNanosToHostTime(42), 42u);
    // A zero is refused and the 1/1 base stays, as the next line shows.
    EXPECT_FALSE(control::setHostTimeBase(0, 3));
    EXPECT_EQ(AudioConvertHostTimeToNanos(7), 7u);
    // Restores the default 125/3 base along with the world.
    control::reset();
    EXPECT_EQ(AudioConvertHostTimeToNanos(24'000'000), 1'000'000'000u);
}

}  // namespace
}  // namespace coreaudio
