/*
 * Drives the OS services, mostly through their C interface, against platform fakes. Control
 * functions on the fakes set the authorisation status, thermal state and low-power mode, answer
 * permission requests, and record the activities and the opened URLs. The fixture resets every
 * fake before and after each test, so no state carries over between tests. Real threads test
 * blocking and concurrency: permission requests are answered from another thread, and activity
 * handles are begun and ended from many threads.
 */
#include "audio/os_services/os_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "audio/os_services/c_interface.h"
#include "platform/appkit/control.h"
#include "platform/avfoundation/control.h"
#include "platform/coreaudio/host_time.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/process_info_control.h"

namespace tessel::os_services {
namespace {

using avfoundation::AVAuthorizationStatus;
using foundation::NSProcessInfoThermalState;

class OsServices : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        avfoundation::control::reset();
        foundation::control::resetProcessInfo();
        foundation::DispatchQueue::main().sync([] {});  // opens still queued land before the reset
        appkit::control::reset();
    }
    // Waits until the main queue has run everything queued so far.
    static void drainMainQueue() {
        foundation::DispatchQueue::main().sync([] {});
    }
};

TEST_F(OsServices, MicPermissionMapsTheFourStates) {
    EXPECT_EQ(nb_mic_permission(), 1);  // a machine nobody drives has authorised recording
    const std::pair<AVAuthorizationStatus, int> cases[] = {
        {AVAuthorizationStatus::notDetermined, 0},
        {AVAuthorizationStatus::authorized, 1},
        {AVAuthorizationStatus::restricted, 2},
        {AVAuthorizationStatus::denied, 2},
    };
    for (auto [status, expected] : cases) {
        avfoundation::control::setAuthorizationStatus(status);
        EXPECT_EQ(nb_mic_permission(), expected) << int(status);
    }
}

TEST_F(OsServices, MicRequestWaitsForTheUsersAnswerFromAnotherThread) {
    for (bool granted : {true, false}) {
        SCOPED_TRACE(granted);
        avfoundation::control::setAuthorizationStatus(AVAuthorizationStatus::notDetermined);
        // Asked on its own thread because nb_mic_request blocks until the answer arrives.
        auto answer = std::async(std::launch::async, [] { return nb_mic_request(); });
        // Waits until the request has reached the platform before checking that the caller is
        // still blocked.
        ASSERT_TRUE(avfoundation::control::waitForPendingRequests(1, std::chrono::seconds(30)));
        EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        // The answer comes from a third thread, not from the one that asked.
        std::thread user([granted] { avfoundation::control::answer(granted); });
        EXPECT_EQ(answer.get(), granted ? 1 : 2);
        user.join();
        // The user's answer also becomes the stored permission.
        EXPECT_EQ(nb_mic_permission(), granted ? 1 : 2);
    }
}

TEST_F(OsServices, MicRequestAnswersADecidedPermissionAtOnce) {
    const std::pair<AVAuthorizationStatus, int> cases[] = {
        {AVAuthorizationStatus::authorized, 1},
        {AVAuthorizationStatus::denied, 2},
        {AVAuthorizationStatus::restricted, 2},
    };
    for (auto [status, expected] : cases) {
        avfoundation::control::setAuthorizationStatus(status);
        EXPECT_EQ(nb_mic_request(), expected) << int(status);
        // No request is left pending, because a decided permission is answered without asking.
        EXPECT_EQ(avfoundation::control::pendingRequests(), 0u);
    }
}

TEST_F(OsServices, HostNanosIsTheHostClockInNanoseconds) {
    const auto before =
        coreaudio::AudioConvertHostTimeToNanos(coreaudio::AudioGetCurrentHostTime());
    const std::uint64_t nanos = nb_host_nanos();
    const auto after = coreaudio::AudioConvertHostTimeToNanos(coreaudio::AudioGetCurrentHostTime());
    // Both bounds come from the same conversion, so nanos must fall between them.
    EXPECT_LE(before, nanos);
    EXPECT_LE(nanos, after);
}

TEST_F(OsServices, ActivitiesKeepTheSystemAwakeUntilEndedOnce) {
    const int32_t first = nb_activity_begin("Recording a meeting");
    const int32_t second = nb_activity_begin("");
    ASSERT_GE(first, 1);
    EXPECT_GT(second, first);
    nb_activity_end(first);
    // Ending the same handle twice, ending a negative handle and ending one never issued must all
    // do nothing, which the end counts below show.
    nb_activity_end(first);
    nb_activity_end(-5);
    nb_activity_end(second + 1000);

    // Each begun activity leaves one record with its options, its reason and its number of ends.
    const auto records = foundation::control::activities();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].options, 0xFFFFFFu);
    EXPECT_EQ(records[0].reason, "Recording a meeting");
    EXPECT_EQ(records[0].endCount, 1);
    EXPECT_EQ(records[1].reason, "");
    // The second activity stays begun until its own handle is ended.
    EXPECT_EQ(records[1].endCount, 0);
    nb_activity_end(second);
    EXPECT_EQ(foundation::control::activities()[1].endCount, 1);
}

TEST_F(OsServices, ActivitiesBegunAndEndedConcurrentlyEndExactlyOnce) {
    constexpr int kThreads = 8, kEach = 30;  // all within the 256 records kept
    std::vector<std::thread> threads;
    std::vector<std::vector<int32_t>> handles(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) handles[t].push_back(nb_activity_begin("work"));
        });
    }
    for (auto& thread : threads) thread.join();
    threads.clear();
    // Every handle ended by two threads at once.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int32_t handle : handles[t]) nb_activity_end(handle);
        });
        threads.emplace_back([&, t] {
            for (int32_t handle : handles[t]) nb_activity_end(handle);
        });
    }
    for (auto& thread : threads) thread.join();
    const auto records = foundation::control::activities();
    // Eight threads of 30 begins give 240 records, and each record is ended once even though two
    // threads ended every handle.
    ASSERT_EQ(records.size(), std::size_t(kThreads * kEach));
    for (const auto& record : records) EXPECT_EQ(record.endCount, 1);
}

TEST_F(OsServices, ThermalStateAndLowPowerModeAreThePlatformsNumbers) {
    EXPECT_EQ(nb_thermal_state(), 0);
    EXPECT_EQ(nb_low_power(), 0);
    // The list ends at nominal, the default, and each state comes back as its platform number.
    for (auto state : {NSProcessInfoThermalState::fair, NSProcessInfoThermalState::serious,
                       NSProcessInfoThermalState::critical, NSProcessInfoThermalState::nominal}) {
        foundation::control::setThermalState(state);
        EXPECT_EQ(nb_thermal_state(), int(state));
    }
    foundation::control::setLowPowerMode(true);
    EXPECT_EQ(nb_low_power(), 1);
    foundation::control::setLowPowerMode(false);
    EXPECT_EQ(nb_low_power(), 0);
}

TEST_F(OsServices, OpenUrlOpensEncodedUrlsOnTheMainThreadAndRefusesWhatIsNoUrl) {
    // Empty, null and malformed text (a non-numeric port) answer -1 and queue no open.
    EXPECT_EQ(nb_open_url(""), -1);
    EXPECT_EQ(nb_open_url(nullptr), -1);
    EXPECT_EQ(nb_open_url("https://example.com:port/"), -1);
    // A space and non-ASCII bytes are accepted, and they are percent-encoded when the URL is
    // opened.
    EXPECT_EQ(nb_open_url("https://example.com/a b?q=\xC3\xA9"), 0);
    EXPECT_EQ(nb_open_url("mailto:team@example.com"), 0);
    drainMainQueue();
    const auto opened = appkit::control::openedURLs();
    // Only the two accepted URLs were opened, in order, each on the main thread.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].url, "https://example.com/a%20b?q=%C3%A9");
    EXPECT_TRUE(opened[0].onMainThread);
    EXPECT_EQ(opened[1].url, "mailto:team@example.com");
    EXPECT_TRUE(opened[1].onMainThread);
}

}  // namespace
}  // namespace tessel::os_services
