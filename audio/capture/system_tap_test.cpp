/*
 * Exercises SystemTap through coreaudio::control, which records the taps, aggregate devices and
 * calls the code makes. It also lets each test add processes and devices, script a failing step
 * and push audio through the IO block. The fixture resets that state before and after each test,
 * then installs a speakers device as the default system output, because open needs that device's
 * UID for the aggregate device. The tests check the tap and aggregate descriptions open builds,
 * the status each failing step returns, that stop removes everything in reverse order, monoMix's
 * averaging, and the samples and nanosecond end stamps on the queue.
 */
#include "audio/capture/system_tap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/coreaudio/control.h"
#include "platform/coreaudio/host_time.h"

namespace tessel::capture {
namespace {

using namespace coreaudio;
using ::testing::ElementsAre;
using Buffer = control::OwnedBufferList::Buffer;

class SystemTapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting first means no scripted failure, process or device from an earlier test or
        // loop case carries over into this one.
        control::reset();
        speakers = control::addDevice({"speakers-uid", "Speakers", {}});
        control::setDefaultSystemOutputDevice(speakers);
    }
    void TearDown() override { control::reset(); }

    // Nothing of a tap is left in the platform.
    static void expectNothingLeft() {
        EXPECT_TRUE(control::taps().empty());
        EXPECT_TRUE(control::aggregateDevices().empty());
    }

    // This is the device made default output in SetUp; its UID "speakers-uid" is what the
    // aggregate description must name as master and as its one subdevice.
    AudioObjectID speakers = 0;
};

// A prefix lists, case-sensitively, every process whose identifier starts with it, whether or not
// it is playing. b is kept even though it is not playing, while the capitalised identifier and the
// process without one are not. Order follows the order of adding, so b comes before a.
TEST_F(SystemTapTest, APrefixTapsEveryMatchingProcessPlayingOrNotInListOrder) {
    const auto b = control::addProcess({"com.example.b", 2, false, false});
    control::addProcess({"com.Example.c", 3, true, false});  // case matters
    control::addProcess({std::nullopt, 4, true, false});     // no identifier never matches
    control::addProcess({"org.other", 5, true, false});
    const auto a = control::addProcess({"com.example.a", 1, true, false});
    SystemTap tap;
    ASSERT_EQ(tap.open("com.example"), 0);
    const auto taps = control::taps();
    ASSERT_EQ(taps.size(), 1u);
    const CATapDescription& d = taps[0].description;
    EXPECT_THAT(d.processes, ElementsAre(b, a));
    // Not exclusive means the listed processes are the ones tapped; the mix is stereo (mixdown
    // without mono), private, and leaves the processes audible.
    EXPECT_FALSE(d.exclusive);
    EXPECT_TRUE(d.mixdown);
    EXPECT_FALSE(d.mono);
    EXPECT_TRUE(d.isPrivate);
    EXPECT_EQ(d.muteBehavior, CATapMuteBehavior::CATapUnmuted);
}

// An empty prefix gives an exclusive description with an empty process list, which excludes
// nothing and so taps all system output.
TEST_F(SystemTapTest, TheEmptyPrefixTapsAllOutputExcludingNothing) {
    control::addProcess({"com.example.a", 1, true, false});
    SystemTap tap;
    ASSERT_EQ(tap.open(""), 0);
    const auto taps = control::taps();
    ASSERT_EQ(taps.size(), 1u);
    const CATapDescription& d = taps[0].description;
    EXPECT_TRUE(d.exclusive);
    EXPECT_TRUE(d.processes.empty());
    EXPECT_TRUE(d.isPrivate);
}

TEST_F(SystemTapTest, TheAggregateDeviceIsDescribedByExactlyEightEntries) {
    SystemTap tap;
    ASSERT_EQ(tap.open(""), 0);
    ASSERT_EQ(control::aggregateDevices().size(), 1u);
    const auto info = control::aggregateDevices()[0];
    const CFDictionary& d = info.description;
    // The eight keys are name, uid, master, private, stacked, tapautostart, subdevices and taps;
    // any extra key fails this size check.
    ASSERT_EQ(d.size(), 8u);
    EXPECT_EQ(*d.find("name")->string(), "Tessel Tap");
    const std::string uid = *d.find("uid")->string();
    // 36 characters is the length of a UUID's hyphenated text form.
    EXPECT_EQ(uid.size(), 36u);
    EXPECT_EQ(*d.find("master")->string(), "speakers-uid");
    EXPECT_EQ(*d.find("private")->boolean(), true);
    EXPECT_EQ(*d.find("stacked")->boolean(), false);
    EXPECT_EQ(*d.find("tapautostart")->boolean(), true);
    const CFArray& subdevices = *d.find("subdevices")->array();
    ASSERT_EQ(subdevices.size(), 1u);
    ASSERT_EQ(subdevices[0].dictionary()->size(), 1u);
    EXPECT_EQ(*subdevices[0].dictionary()->find("uid")->string(), "speakers-uid");
    const CFArray& taps = *d.find("taps")->array();
    ASSERT_EQ(taps.size(), 1u);
    const CFDictionary& entry = *taps[0].dictionary();
    ASSERT_EQ(entry.size(), 2u);
    EXPECT_EQ(*entry.find("drift")->boolean(), true);
    // The taps entry names the tap by the tap's own UUID, which must differ from the aggregate
    // device's UID.
    const std::string tapUUID = control::taps()[0].description.uuid.uuidString();
    EXPECT_EQ(*entry.find("uid")->string(), tapUUID);
    EXPECT_NE(uid, tapUUID);  // two different UUIDs
    // Exactly one IO proc is left running on the aggregate device, and it is dispatched on a queue
    // labelled tessel.tap.
    EXPECT_EQ(info.runningProcs, 1u);
    EXPECT_THAT(info.procQueues, ElementsAre("tessel.tap"));
}

TEST_F(SystemTapTest, FailedOpensReportTheirStatusAndStopLeavesNothing) {
    const OSStatus denied = OSStatus(fourCC("deny"));
    struct Case {
        const char* what;
        std::function<void()> script;
        std::string prefix;
        std::int32_t status;
    };
    // Each case scripts one fault and the status open must return. kNoMatchingProcess is returned
    // when the prefix matches nothing. The platform's own status is passed through when a create
    // or start call is refused. kTapFormatNotFloat is returned when the format lacks the float
    // flag, and kNoOutputDevice whenever the default output is absent, has no UID or cannot be
    // read.
    const Case cases[] = {
        {"no process matches", [] {}, "com.none", kNoMatchingProcess},
        {"tap refused", [&] { control::failStep(control::Step::createProcessTap, denied); }, "",
         denied},
        {"format unreadable", [&] { control::failStep(control::Step::readTapFormat, -1234); }, "",
         -1234},
        {"format not float",
         [] {
             auto format = control::floatFormat(48000, 2, true);
             // Clearing only the float flag keeps the rate and channel count of a valid format, so
             // the float check alone decides this case.
             format.mFormatFlags &= ~kAudioFormatFlagIsFloat;
             control::setTapFormat(format);
         },
         "", kTapFormatNotFloat},
        {"no output device", [] { control::setDefaultSystemOutputDevice(0); }, "", kNoOutputDevice},
        {"output device without UID",
         [] {
             control::setDefaultSystemOutputDevice(control::addDevice({std::nullopt, "x", {}}));
         },
         "", kNoOutputDevice},
        {"output device unreadable",
         [&] {
             control::failProperty(kAudioObjectSystemObject,
                                   kAudioHardwarePropertyDefaultSystemOutputDevice, denied);
         },
         "", kNoOutputDevice},
        {"aggregate refused",
         [&] { control::failStep(control::Step::createAggregateDevice, denied); }, "", denied},
        {"IO proc refused", [&] { control::failStep(control::Step::createIOProc, denied); }, "",
         denied},
        {"start refused", [&] { control::failStep(control::Step::startDevice, denied); }, "",
         denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs again for each case, so the previous case's fault is cleared and the speakers
        // device is reinstalled before the next script runs.
        SetUp();
        c.script();
        SystemTap tap;
        EXPECT_EQ(tap.open(c.prefix), c.status);
        // stop must be harmless after a failed open; the check that follows covers anything the
        // failed open had already created.
        tap.stop();
        expectNothingLeft();
    }
}

TEST_F(SystemTapTest, StopTearsDownInOrderAndIsSafeTwice) {
    {
        SystemTap tap;
        ASSERT_EQ(tap.start(""), 0);
        tap.stop();
        tap.stop();
        expectNothingLeft();
    }
    // Teardown runs in the reverse of setup: the device stops, then the IO proc, the aggregate
    // device and finally the tap are destroyed. The second stop adds no calls to the log.
    EXPECT_THAT(
        control::callLog(),
        ElementsAre("AudioHardwareCreateProcessTap", "AudioHardwareCreateAggregateDevice",
                    "AudioDeviceCreateIOProcIDWithBlock", "AudioDeviceStart", "AudioDeviceStop",
                    "AudioDeviceDestroyIOProcID", "AudioHardwareDestroyAggregateDevice",
                    "AudioHardwareDestroyProcessTap"));
}

TEST(MonoMix, MeansTheChannelsOfEachFrame) {
    struct Case {
        const char* what;
        std::vector<Buffer> buffers;
        bool interleaved;
        std::uint32_t channels;
        std::vector<float> expected;
    };
    // Interleaved {1,3,5,7} in 2 channels gives (1+3)/2=2 and (5+7)/2=6. With 3 channels, {3,6,9}
    // is one frame of mean 6 and the trailing 1,1 are dropped. When non-interleaved, a buffer
    // without data counts as zeros but still divides, so (2+0)/2=1. The frame count follows the
    // first buffer: {2,4,6} with {2} gives 2, 4/2=2 and 6/2=3, while {2} with {4,100} gives only
    // (2+4)/2=3.
    const Case cases[] = {
        {"interleaved stereo", {{2, std::vector<float>{1, 3, 5, 7}}}, true, 2, {2, 6}},
        {"interleaved, a partial frame is ignored",
         {{3, std::vector<float>{3, 6, 9, 1, 1}}},
         true,
         3,
         {6}},
        {"channel count 0 counts as 1", {{1, std::vector<float>{4, 8}}}, true, 0, {4, 8}},
        {"non-interleaved",
         {{1, std::vector<float>{2, 4}}, {1, std::vector<float>{6, 8}}},
         false,
         2,
         {4, 6}},
        {"non-interleaved, a buffer without data still divides",
         {{1, std::vector<float>{2, 4}}, {1, std::nullopt}},
         false,
         2,
         {1, 2}},
        {"non-interleaved, a shorter buffer is read within its size",
         {{1, std::vector<float>{2, 4, 6}}, {1, std::vector<float>{2}}},
         false,
         2,
         {2, 2, 3}},
        {"non-interleaved, a longer buffer is read to the first's size",
         {{1, std::vector<float>{2}}, {1, std::vector<float>{4, 100}}},
         false,
         2,
         {3}},
        {"interleaved without data falls back to the buffers' mean",
         {{2, std::nullopt}},
         true,
         2,
         {}},
        {"an empty list gives nothing", {}, true, 2, {}},
        {"an empty list gives nothing either way", {}, false, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        control::OwnedBufferList list(c.buffers);
        EXPECT_EQ(monoMix(&list.list(), c.interleaved, c.channels), c.expected);
    }
    // A null list is accepted and gives an empty result.
    EXPECT_TRUE(monoMix(nullptr, true, 2).empty());
}

TEST(MonoMix, ThreeThousandEightHundredFortyBytesOfStereoAreFourHundredEightyMeans) {
    std::vector<float> interleaved(960), left(480), right(480);
    for (std::size_t i = 0; i < 480; ++i) {
        left[i] = interleaved[2 * i] = float(i);
        right[i] = interleaved[2 * i + 1] = float(i) * -3;
    }
    control::OwnedBufferList one({{2, interleaved}});
    // 960 floats of 4 bytes are 3840 bytes; each 480-float channel buffer of the second list is
    // 1920 bytes.
    ASSERT_EQ(one.list().mBuffers[0].mDataByteSize, 3840u);
    control::OwnedBufferList two({{1, left}, {1, right}});
    ASSERT_EQ(two.list().mBuffers[1].mDataByteSize, 1920u);
    const auto a = monoMix(&one.list(), true, 2);
    const auto b = monoMix(&two.list(), false, 2);
    ASSERT_EQ(a.size(), 480u);
    ASSERT_EQ(b.size(), 480u);
    for (std::size_t i = 0; i < 480; ++i) {
        // Each frame's mean of i and -3i is -i, whether the channels arrive interleaved or in
        // separate buffers.
        EXPECT_FLOAT_EQ(a[i], float(i) * -1);
        EXPECT_FLOAT_EQ(b[i], float(i) * -1);
    }
}

TEST_F(SystemTapTest, TwoApplicationsUnderThePrefixAreMixedAndStampedAtTheTapsRate) {
    // A host time base of 1/1 makes host ticks equal nanoseconds, so the end stamps below can be
    // compared directly.
    control::setHostTimeBase(1, 1);
    const auto tone = [](double hz) {
        return [hz](std::uint64_t frame, double rate, std::uint32_t) {
            return float(0.25 * std::sin(2 * std::numbers::pi * hz * double(frame) / rate));
        };
    };
    const auto a = control::addProcess({"com.example.player", 1, true, false});
    const auto b = control::addProcess({"com.example.browser", 2, true, false});
    const auto c = control::addProcess({"org.elsewhere", 3, true, false});
    control::setProcessSignal(a, tone(440));
    control::setProcessSignal(b, tone(880));
    // Process c's constant 5 would show up in every sample if its audio were mixed into the tap.
    control::setProcessSignal(c, [](auto, auto, auto) { return 5.0f; });  // not tapped
    control::setTapFormat(control::floatFormat(44100, 2, false));

    SystemTap tap;
    ASSERT_EQ(tap.open("com.example"), 0);
    EXPECT_EQ(tap.queue().rate(), 44100);
    // Three IO cycles of 441 frames each; at 44,100 Hz each cycle is 10 ms of audio.
    ASSERT_EQ(control::runIOCycles(3, 441), 3u);

    std::vector<float> out(441);
    std::uint64_t previous = 0;
    for (std::uint64_t chunk = 0; chunk < 3; ++chunk) {
        std::uint64_t end = 0;
        ASSERT_EQ(tap.queue().pop(out.data(), 441, &end), 441);
        if (chunk > 0) {
            // Consecutive end stamps differ by 441 frames at 44,100 Hz, which is 10,000,000 ns.
            EXPECT_EQ(end - previous, 10'000'000u);
        }
        previous = end;
        for (std::uint64_t i = 0; i < 441; ++i) {
            const std::uint64_t frame = chunk * 441 + i;
            // The expected sample is the sum of both tones at the same running frame index, so the
            // mix adds the two processes and continues across cycles without a gap.
            ASSERT_NEAR(out[i], tone(440)(frame, 44100, 0) + tone(880)(frame, 44100, 0), 1e-6);
        }
    }
}

TEST_F(SystemTapTest, TheBlockStampsWithTheInputHostTimeInNanoseconds) {
    SystemTap tap;
    ASSERT_EQ(tap.open(""), 0);
    control::OwnedBufferList list({{2, std::vector<float>(960, 0.5f)}});
    AudioTimeStamp time;
    time.mHostTime = 24'000'000;  // one second of 24 MHz ticks; the flags are not consulted
    ASSERT_EQ(control::deliver(list.list(), time), 1u);
    std::vector<float> out(480);
    std::uint64_t end = 0;
    ASSERT_EQ(tap.queue().pop(out.data(), 480, &end), 480);
    // The end stamp is the input host time in nanoseconds plus the chunk's span. 24,000,000 ticks
    // give 1,000,000,000 ns, and the 480 frames add 10,000,000 ns, as a 48,000 Hz tap format
    // gives.
    EXPECT_EQ(end, 1'000'000'000u + 10'000'000u);
    EXPECT_EQ(out[0], 0.5f);
}

}  // namespace
}  // namespace tessel::capture
