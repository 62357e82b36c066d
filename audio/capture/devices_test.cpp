/*
 * Checks the input-device and process lists end to end through the C interface. The coreaudio
 * control functions add devices and processes and make chosen property reads fail. Expected texts
 * separate fields with 0x1F and records with 0x1E, with no separator after the last record.
 * Literals are split wherever a hex digit follows an escape.
 */
#include "audio/capture/devices.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/capture/c_interface.h"
#include "platform/coreaudio/control.h"

namespace tessel::capture {
namespace {

namespace control = coreaudio::control;
using namespace coreaudio;

class DevicesTest : public ::testing::Test {
protected:
    // Resets both before and after each test, so devices, processes and failures set by one test
    // cannot reach the next.
    void SetUp() override { control::reset(); }
    void TearDown() override { control::reset(); }

    // The whole answer of a list function given a roomy buffer, NUL included.
    static std::string fetch(std::int32_t (*list)(char*, std::int32_t), std::int32_t* result) {
        // Filling with '#' and keeping result + 1 bytes shows that the terminating NUL was written
        // at index result. A negative result gives an empty string.
        std::string buffer(4096, '#');
        *result = list(buffer.data(), std::int32_t(buffer.size()));
        return *result < 0 ? std::string() : buffer.substr(0, std::size_t(*result) + 1);
    }
};

TEST_F(DevicesTest, AnEmptyMachineListsNothing) {
    for (auto list : {nb_input_devices, nb_audio_processes}) {
        std::int32_t result = 99;
        EXPECT_EQ(fetch(list, &result), std::string(1, '\0'));
        EXPECT_EQ(result, 0);
    }
}

// Three devices pass. Speakers and silent sum to 0 channels, unsized and unread fail their size or
// data read and so count 0, and No UID has no UID. usb-2 has no name, so its UID repeats. multi is
// the default and has 2 + 1 channels.
TEST_F(DevicesTest, InputDevicesFollowEverySkipAndFallbackRule) {
    control::addDevice({"mic-1", "Built-in Microphone", {1}});
    control::addDevice({"speakers", "Speakers", {}});  // output only
    const auto unsized = control::addDevice({"unsized", "Unsized", {2}});
    const auto unread = control::addDevice({"unread", "Unread", {2}});
    control::addDevice({"silent", "No Channels", {0, 0}});  // buffers with 0 channels
    control::addDevice({std::nullopt, "No UID", {1}});
    control::addDevice({"usb-2", std::nullopt, {1}});  // the UID stands as name
    const auto multi = control::addDevice({"multi", "Interface \xF0\x9F\x8E\x9B", {2, 1}});
    control::failProperty(unsized, kAudioDevicePropertyStreamConfiguration, -1,
                          control::Read::size);
    control::failProperty(unread, kAudioDevicePropertyStreamConfiguration, -1, control::Read::data);
    control::setDefaultInputDevice(multi);

    std::int32_t result = 0;
    const std::string expected =
        "mic-1\x1F"
        "Built-in Microphone\x1F"
        "0\x1E"
        "usb-2\x1F"
        "usb-2\x1F"
        "0\x1E"
        "multi\x1FInterface \xF0\x9F\x8E\x9B\x1F"
        "1";
    EXPECT_EQ(fetch(nb_input_devices, &result), expected + '\0');
    EXPECT_EQ(result, std::int32_t(expected.size()));
    EXPECT_EQ(Devices::inputChannels(multi), 3u);
}

TEST_F(DevicesTest, AnUnreadableDefaultMarksNoDevice) {
    control::addDevice({"mic-1", "Mic", {1}});
    control::setDefaultInputDevice(2);
    // Whatever id was set, the failed read means no device is marked default.
    control::failProperty(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice, -1);
    std::int32_t result = 0;
    EXPECT_EQ(fetch(nb_input_devices, &result), std::string("mic-1\x1FMic\x1F"
                                                            "0",
                                                            11) +
                                                    '\0');
}

TEST_F(DevicesTest, ProcessesAreAllListedWithTheirFallbacks) {
    control::addProcess({"com.example.player", 512, true, false});
    // An absent bundle id gives an empty first field and an absent pid gives -1. flaky's failed
    // output read gives 0 while its input flag stays 1.
    control::addProcess({std::nullopt, 77, false, true});  // no bundle identifier
    control::addProcess({"com.example.nopid", std::nullopt, true, true});
    const auto flaky = control::addProcess({"com.example.flaky", 9, true, true});
    control::failProperty(flaky, kAudioProcessPropertyIsRunningOutput, -1);

    std::int32_t result = 0;
    const std::string expected =
        "com.example.player\x1F"
        "512\x1F"
        "1\x1F"
        "0\x1E"
        "\x1F"
        "77\x1F"
        "0\x1F"
        "1\x1E"
        "com.example.nopid\x1F-1\x1F"
        "1\x1F"
        "1\x1E"
        "com.example.flaky\x1F"
        "9\x1F"
        "0\x1F"
        "1";
    EXPECT_EQ(fetch(nb_audio_processes, &result), expected + '\0');
    EXPECT_EQ(result, std::int32_t(expected.size()));
}

TEST_F(DevicesTest, AnUnreadableListIsEmpty) {
    control::addProcess({"com.example.player", 512, true, false});
    control::addDevice({"mic-1", "Mic", {1}});
    control::failProperty(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList, -1);
    // The device list fails only on its data read, after its size read succeeds; both failures
    // give an empty list.
    control::failProperty(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, -1,
                          control::Read::data);
    std::int32_t result = 0;
    EXPECT_EQ(fetch(nb_audio_processes, &result), std::string(1, '\0'));
    EXPECT_EQ(fetch(nb_input_devices, &result), std::string(1, '\0'));
}

TEST_F(DevicesTest, ATooSmallBufferGetsNothingAndTheNeededCount) {
    control::addDevice({"mic-1", "Mic", {1}});
    const std::int32_t n = 11;  // "mic-1" US "Mic" US "0"
    std::string buffer(32, '#');
    // 11 bytes of text need 12 with the NUL, so capacity 11 is too small: the result is -(11 + 1)
    // and the buffer is unchanged. A negative capacity gets the same answer, and 12 bytes succeed
    // and return 11.
    EXPECT_EQ(nb_input_devices(buffer.data(), n), -(n + 1));
    EXPECT_EQ(buffer, std::string(32, '#'));
    EXPECT_EQ(nb_input_devices(buffer.data(), -1), -(n + 1));
    EXPECT_EQ(nb_input_devices(buffer.data(), n + 1), n);
}

TEST_F(DevicesTest, DeviceLookUpByUidTakesTheFirstReadableMatch) {
    const auto noUid = control::addDevice({std::nullopt, "Ghost", {1}});
    const auto first = control::addDevice({"same", "First", {}});
    control::addDevice({"same", "Second", {1}});
    // The lookup scans every device, not only inputs. Ghost has no UID and is passed over, and
    // first wins over the later device with the same UID even though it has no input channels.
    EXPECT_EQ(Devices::device("same"), first);
    EXPECT_EQ(Devices::device("other"), std::nullopt);
    EXPECT_EQ(Devices::uid(noUid), std::nullopt);
    EXPECT_EQ(Devices::uid(0), std::nullopt);
}

}  // namespace
}  // namespace tessel::capture
