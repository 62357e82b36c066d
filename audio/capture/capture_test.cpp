/*
 * Drives the C capture functions against scripted CoreAudio and AVFAudio controls, which are reset
 * around every test. The tests check negative statuses, handle numbering, draining and dropping of
 * the queue, and failure after a reopen. They also check races between reads, configuration
 * changes and close, and that no tap, aggregate device, engine or observer survives.
 */
#include "audio/capture/capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/capture/c_interface.h"
#include "audio/capture/microphone.h"
#include "audio/capture/system_tap.h"
#include "platform/avfaudio/control.h"
#include "platform/coreaudio/control.h"
#include "platform/foundation/notification_center.h"

namespace tessel::capture {
namespace {

namespace av = avfaudio::control;
namespace ca = coreaudio::control;
using coreaudio::fourCC;
using coreaudio::OSStatus;

// A sentinel compared after a read to prove *end_nanos was not written.
constexpr std::uint64_t kUntouched = 0xFEED;

class CaptureTest : public ::testing::Test {
protected:
    // The scene: a default output device, one process whose bundle identifier starts
    // "com.example", and a device with UID "usb-mic" for nb_mic_open to find.
    void SetUp() override {
        ca::reset();
        av::reset();
        ca::setDefaultSystemOutputDevice(ca::addDevice({"speakers", "Speakers", {}}));
        ca::addProcess({"com.example.player", 10, true, false});
        ca::addDevice({"usb-mic", "USB", {1}});
    }
    void TearDown() override {
        ca::reset();
        av::reset();
    }
};

TEST_F(CaptureTest, OpenersReportNegativeStatusesAndConsumeNoHandle) {
    struct Case {
        const char* what;
        std::function<void()> script;
        std::function<std::int32_t()> open;
        std::int32_t expected;
    };
    // A positive status built from a four-character code; the opener must return its negation.
    const OSStatus positive = OSStatus(fourCC("deny"));
    const Case cases[] = {
        {"no matching process", [] {}, [] { return nb_tap_open("org.none"); }, -60},
        {"tap format not float",
         [] {
             auto format = ca::floatFormat(48000, 2, true);
             // Replacing the flags with the packed flag alone leaves out the floating-point flag,
             // so the tap opener answers -50.
             format.mFormatFlags = coreaudio::kAudioFormatFlagIsPacked;
             ca::setTapFormat(format);
         },
         [] { return nb_tap_open(""); }, -50},
        {"no output device", [] { ca::setDefaultSystemOutputDevice(0); },
         [] { return nb_tap_open(""); }, -51},
        {"positive platform status negated", [&] { ca::failStep(ca::Step::startDevice, positive); },
         [] { return nb_tap_open(""); }, -positive},
        {"negative platform status kept", [] { ca::failStep(ca::Step::createIOProc, -4); },
         [] { return nb_tap_open(""); }, -4},
        {"unknown input device", [] {}, [] { return nb_mic_open("nobody"); }, -72},
        {"unusable input format",
         [] {
             av::setInputFormat({0, 1});
         },
         [] { return nb_mic_open(""); }, -73},
        {"engine did not start", [] { av::failStart(true); }, [] { return nb_mic_open(""); }, -71},
        {"device selection's positive status negated", [&] { av::failSetCurrentDevice(positive); },
         [] { return nb_mic_open("usb-mic"); }, -positive},
    };
    // Each case opens and closes a microphone to learn the next handle, and afterwards expects
    // exactly one more, proving the failed open used no handle.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int32_t before = nb_mic_open("");
        ASSERT_GT(before, 0);
        nb_capture_close(before);
        c.script();
        EXPECT_EQ(c.open(), c.expected);
        EXPECT_TRUE(ca::taps().empty());
        EXPECT_TRUE(ca::aggregateDevices().empty());
        EXPECT_TRUE(av::engines().empty());
        // The scripts change the scene (failing steps, no output device), so it is rebuilt before
        // the handle check.
        SetUp();
        const std::int32_t after = nb_mic_open("");
        EXPECT_EQ(after, before + 1);
        nb_capture_close(after);
    }
}

TEST_F(CaptureTest, HandlesAreConsecutiveAndAClosedOneIsGoneForGood) {
    const std::int32_t tap = nb_tap_open("com.example");
    const std::int32_t mic = nb_mic_open("usb-mic");
    ASSERT_GT(tap, 0);
    EXPECT_EQ(mic, tap + 1);
    nb_capture_close(tap);
    EXPECT_TRUE(ca::aggregateDevices().empty());
    // Closing a closed, negative or zero handle must do nothing.
    nb_capture_close(tap);  // already closed: nothing happens
    nb_capture_close(-3);
    nb_capture_close(0);
    float buffer[4] = {1, 2, 3, 4};
    std::uint64_t end = kUntouched;
    // A read on a closed handle answers -1 and leaves both the buffer and the end time alone.
    EXPECT_EQ(nb_capture_read(tap, buffer, 4, &end), -1);
    EXPECT_EQ(end, kUntouched);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(nb_capture_rate(tap), 0.0);
    EXPECT_EQ(nb_capture_dropped(tap), 0);
    const std::int32_t next = nb_tap_open("");
    // Handle numbers are not reused: the tap's freed number is skipped.
    EXPECT_EQ(next, mic + 1);
    nb_capture_close(mic);
    nb_capture_close(next);
    EXPECT_TRUE(av::engines().empty());
    EXPECT_TRUE(ca::taps().empty());
}

TEST_F(CaptureTest, ReadsDrainTheOldestChunkAtTheTapsRate) {
    ca::setTapFormat(ca::floatFormat(44100, 2, true));
    const std::int32_t tap = nb_tap_open("");
    ASSERT_GT(tap, 0);
    EXPECT_EQ(nb_capture_rate(tap), 44100.0);
    // Two IO cycles of 441 frames; each read below returns one cycle's 441 samples although
    // capacity is 1000.
    ASSERT_EQ(ca::runIOCycles(2, 441), 2u);

    std::vector<float> buffer(1000);
    std::uint64_t end = kUntouched;
    // Capacity 0 answers 0 and does not write the end time.
    EXPECT_EQ(nb_capture_read(tap, buffer.data(), 0, &end), 0);
    EXPECT_EQ(end, kUntouched);
    EXPECT_EQ(nb_capture_read(tap, buffer.data(), 1000, &end), 441);
    EXPECT_NE(end, kUntouched);
    EXPECT_EQ(nb_capture_read(tap, buffer.data(), 1000, &end), 441);
    EXPECT_EQ(nb_capture_read(tap, buffer.data(), 1000, &end), 0);
    EXPECT_EQ(nb_capture_dropped(tap), 0);
    nb_capture_close(tap);
}

TEST_F(CaptureTest, AMicrophoneWhoseReopenFailedReportsMinusTwoAndTouchesNothing) {
    const std::int32_t mic = nb_mic_open("");
    ASSERT_GT(mic, 0);
    av::render({{{0.5f, 0.5f}}, 0, true, 1, true});
    av::failStart(true);
    // With the engine scripted to fail starting, this configuration change makes the reopen fail,
    // so the read answers -2 before touching the queue.
    av::postConfigurationChange();
    float buffer[4] = {9, 9, 9, 9};
    std::uint64_t end = kUntouched;
    EXPECT_EQ(nb_capture_read(mic, buffer, 4, &end), -2);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(end, kUntouched);
    EXPECT_EQ(nb_capture_rate(mic), 48000.0);
    nb_capture_close(mic);
}

TEST_F(CaptureTest, TheQueueDropsBeyondItsLimitWhateverTheRate) {
    ca::setTapFormat(ca::floatFormat(96000, 1, true));
    const std::int32_t tap = nb_tap_open("");
    // Of 3,000,000 samples delivered at 96000 Hz, the test expects exactly 1,000,000 dropped.
    ca::runIOCycles(3, 1'000'000);
    EXPECT_EQ(nb_capture_dropped(tap), 1'000'000);
    nb_capture_close(tap);
}

// JVM threads reading while another closes the same handle: every read finishes on its own
// reference and answers samples, 0 or -1; the close stops the device under them.
TEST_F(CaptureTest, ReadsRacingCloseOnOneHandle) {
    // Fifty rounds vary the interleaving of three readers, the IO thread and the close.
    for (int round = 0; round < 50; ++round) {
        const std::int32_t tap = nb_tap_open("");
        ASSERT_GT(tap, 0);
        std::atomic<bool> go = false;
        std::atomic<bool> bad = false;
        std::vector<std::thread> threads;
        for (int r = 0; r < 3; ++r) {
            threads.emplace_back([&] {
                while (!go) std::this_thread::yield();
                std::vector<float> buffer(480);
                std::uint64_t end = 0;
                for (int i = 0; i < 200; ++i) {
                    const auto n = nb_capture_read(tap, buffer.data(), 480, &end);
                    // A count above 480 or a status other than -1 means a read saw something
                    // besides samples, nothing or a gone handle.
                    if (n < -1 || n > 480) bad = true;
                    // Once the handle is removed, every further read answers -1, so the reader
                    // stops.
                    if (n == -1) break;
                }
            });
        }
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            ca::runIOCycles(20, 480);
        });
        go = true;
        std::this_thread::yield();
        nb_capture_close(tap);
        for (auto& thread : threads) thread.join();
        EXPECT_FALSE(bad);
        EXPECT_TRUE(ca::aggregateDevices().empty());
    }
}

// A thousand configuration changes, a render thread and a reader racing the close of a
// microphone: afterwards no engine runs, nothing observes, and reads answer -1.
TEST_F(CaptureTest, ConfigurationChangesRacingCloseLeaveNoEngine) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Counted before opening so the microphone's configuration observer must be gone after close.
    const std::size_t observers = center.observerCount();
    const std::int32_t mic = nb_mic_open("usb-mic");
    ASSERT_GT(mic, 0);
    std::atomic<int> posted = 0;
    std::thread poster([&] {
        for (; posted < 1000; ++posted) av::postConfigurationChange();
    });
    std::thread renderer([&] {
        while (posted < 1000) av::render({{{0.1f, 0.2f, 0.3f}}, 0, true, 7, true});
    });
    std::thread reader([&] {
        std::vector<float> buffer(16);
        std::uint64_t end = 0;
        while (nb_capture_read(mic, buffer.data(), 16, &end) != -1) {
        }
    });
    while (posted < 300) std::this_thread::yield();
    nb_capture_close(mic);
    poster.join();
    renderer.join();
    reader.join();
    EXPECT_TRUE(av::engines().empty());
    // An equal count means the close removed the microphone's observer despite the racing changes.
    EXPECT_EQ(center.observerCount(), observers);
}

}  // namespace
}  // namespace tessel::capture
