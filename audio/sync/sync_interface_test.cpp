/*
 * Drives the C entry points against a cloud that is reset through its control hooks before and
 * after each test, using gates that hold one platform operation so a command stays running while
 * the test acts. The tests cover handle numbering and the saved-state bounds, the codes for
 * unknown, busy and refused commands, poll statuses, the account probe and its time-out, and races
 * between close and polls, held commands and concurrent opens. Several end by checking that no
 * engine is left alive.
 */
#include "audio/sync/c_interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/sync/sync_interface.h"
#include "platform/cloudkit/control.h"
#include "platform/foundation/tasks.h"
#include "platform/security/control.h"

namespace tessel::sync {
namespace {

namespace control = cloudkit::control;
using nlohmann::json;

// Views a string's bytes as the C functions take them; the string must outlive the call.
const std::uint8_t* bytes(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The next event of the session as JSON, or the poll's status when there was none.
struct Polled {
    std::optional<json> event;
    // Both start at 99, a value no status code takes, so a test can see whether poll stored them.
    std::int32_t status = 99;
    std::int32_t length = 99;
};
Polled poll(std::int32_t handle, std::int32_t timeout = 20000) {
    Polled out;
    auto* buffer = nb_sync_poll(handle, timeout, &out.length, &out.status);
    if (buffer != nullptr) {
        // Parses exactly length bytes, since only the event's bytes are copied and no terminator
        // follows, then frees the buffer with nb_sync_free.
        out.event = json::parse(buffer, buffer + out.length);
        nb_sync_free(buffer);
    }
    return out;
}

// Every event up to the command's "done".
std::vector<json> untilDone(std::int32_t handle) {
    std::vector<json> seen;
    for (;;) {
        auto polled = poll(handle);
        // A poll that returns nothing within 20 seconds fails the test instead of looping forever.
        if (!polled.event) {
            ADD_FAILURE() << "no \"done\" event, status " << polled.status;
            return seen;
        }
        seen.push_back(*polled.event);
        if (seen.back().at("t") == "done") return seen;
    }
}

class InterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        control::resetCloud();
        security::control::resetSignature();
    }
    void TearDown() override {
        // Detached probes and commands finish before the cloud and signature are reset, so none
        // carry over into the next test.
        foundation::waitForDetached();
        control::resetCloud();
        security::control::resetSignature();
    }
};

TEST_F(InterfaceTest, HandlesStartAtOneAndSavedStateIsUsedOnlyWithinItsBounds) {
    const std::string zone = R"({"zone":true})";
    std::string padded = zone;
    padded.resize(8'388'609, ' ');
    // a has no state, b a zero length, c one byte over the 8,388,608 limit, d a valid state; only
    // d knows its zone.
    const auto a = nb_sync_open(nullptr, 0);
    const auto b = nb_sync_open(bytes(zone), 0);
    const auto c = nb_sync_open(bytes(padded), std::int32_t(padded.size()));
    const auto d = nb_sync_open(bytes(zone), std::int32_t(zone.size()));
    EXPECT_EQ(std::vector<std::int32_t>({a, b, c, d}), std::vector<std::int32_t>({1, 2, 3, 4}));
    EXPECT_FALSE(syncSessions().get(b)->zoneKnown());
    EXPECT_FALSE(syncSessions().get(c)->zoneKnown());
    EXPECT_TRUE(syncSessions().get(d)->zoneKnown());
    for (auto h : {a, b, c, d}) {
        // Each open's first event reports the account as AVAILABLE, whatever state it was given.
        EXPECT_EQ(untilDone(h).front().at("account"), "AVAILABLE");
        nb_sync_close(h);
    }
    EXPECT_EQ(nb_sync_open(nullptr, 0), 5);  // closed handles are not issued again
    nb_sync_close(5);
}

TEST_F(InterfaceTest, CommandsAnswerUnknownBusyAndRefused) {
    const std::string empty = R"({"records":[],"deletes":[]})";
    EXPECT_EQ(nb_sync_send(777, bytes(empty), 0), -1);  // unknown before the request is looked at
    EXPECT_EQ(nb_sync_fetch(777), -1);
    EXPECT_EQ(nb_sync_delete_zone(777), -1);

    // The gate holds the account status call, so the open command keeps running through the checks
    // that follow.
    control::Gate gate(control::Operation::accountStatus);
    const auto h = nb_sync_open(nullptr, 0);
    gate.waitUntilHeld();
    // Bad pointers, lengths and documents answer -3 before the busy session is asked; only a valid
    // request reaches start and gets -2.
    EXPECT_EQ(nb_sync_send(h, bytes(empty), 0), -3);
    EXPECT_EQ(nb_sync_send(h, nullptr, 10), -3);
    EXPECT_EQ(nb_sync_send(h, bytes(empty), 33'554'433), -3);  // refused before it is read
    const std::string invalid = R"({"records":[]})";
    EXPECT_EQ(nb_sync_send(h, bytes(invalid), std::int32_t(invalid.size())), -3);
    EXPECT_EQ(nb_sync_send(h, bytes(empty), std::int32_t(empty.size())), -2);
    EXPECT_EQ(nb_sync_fetch(h), -2);
    EXPECT_EQ(nb_sync_delete_zone(h), -2);
    gate.open();
    // Once the gate opens, the open completes and the same empty send is then accepted.
    EXPECT_EQ(untilDone(h).back().at("outcome"), "OK");
    EXPECT_EQ(nb_sync_send(h, bytes(empty), std::int32_t(empty.size())), 0);
    EXPECT_EQ(untilDone(h).back().at("outcome"), "OK");
    nb_sync_close(h);
    // After close, the handle is unknown to every command.
    EXPECT_EQ(nb_sync_fetch(h), -1);
    EXPECT_EQ(nb_sync_send(h, bytes(empty), std::int32_t(empty.size())), -1);
    nb_sync_close(h);  // twice: nothing happens
}

TEST_F(InterfaceTest, PollStatusesAndAnEventThatCannotBeCopiedStaysQueued) {
    Polled unknown = poll(4242, 0);
    EXPECT_EQ(unknown.status, -1);
    EXPECT_EQ(unknown.length, 0);

    const auto h = nb_sync_open(nullptr, 0);
    std::int32_t length = 5;
    std::int32_t status = 5;
    // An allocator that always fails, so the event is never popped.
    ASSERT_EQ(nbSyncPoll(h, 20000, &length, &status, [](std::size_t) -> void* { return nullptr; }),
              nullptr);
    EXPECT_EQ(status, -2);
    EXPECT_EQ(length, 0);
    const auto events = untilDone(h);  // nothing was lost
    // The open yields exactly two events, account first and then done.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].at("t"), "account");

    const Polled idle = poll(h, -5);  // a negative time-out is 0
    EXPECT_EQ(idle.status, 1);
    EXPECT_FALSE(idle.event);
    EXPECT_EQ(nb_sync_poll(h, 0, nullptr, nullptr), nullptr);  // null out-pointers are not written

    nb_sync_close(h);
    // A closed handle reports -1 and length 0, just like one never issued.
    const Polled closed = poll(h, 0);
    EXPECT_EQ(closed.status, -1);
    EXPECT_EQ(closed.length, 0);
}

TEST_F(InterfaceTest, TheAccountProbeAnswersOrTimesOut) {
    std::int32_t length = 0;
    auto* answer = nb_sync_user(20000, &length);
    ASSERT_NE(answer, nullptr);
    const std::string text(reinterpret_cast<char*>(answer), std::size_t(length));
    nb_sync_free(answer);
    // The answer is "AVAILABLE " followed by 32 lowercase hex digits, 42 bytes in all.
    ASSERT_EQ(text.size(), 42u);
    EXPECT_EQ(text.substr(0, 10), "AVAILABLE ");
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef", 10), std::string::npos);

    {
        control::Gate gate(control::Operation::accountStatus);
        // With the probe held and a zero time-out, the caller gets "OFFLINE" at once.
        answer = nb_sync_user(0, &length);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), std::size_t(length)), "OFFLINE");
        nb_sync_free(answer);
        gate.waitUntilHeld();  // the probe goes on after its caller gave up
    }
    // Waits for the abandoned probe to finish before the account status is changed.
    foundation::waitForDetached();

    control::setAccountStatus(cloudkit::CKAccountStatus::restricted);
    length = 7;
    // A failing allocator gives null and, since the length was zeroed first, a length of 0.
    EXPECT_EQ(nbSyncUser(20000, &length, [](std::size_t) -> void* { return nullptr; }), nullptr);
    EXPECT_EQ(length, 0);
    // A null length pointer is accepted; only the first ten bytes of the answer are checked.
    answer = nb_sync_user(20000, nullptr);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), 10), "RESTRICTED");
    nb_sync_free(answer);
    EXPECT_EQ(nb_sync_available(), 1);
}

TEST_F(InterfaceTest, CloseRacingAPollARunningFetchAndAHeldSend) {
    const auto waiting = nb_sync_open(nullptr, 0);
    untilDone(waiting);
    std::thread poller([&] { EXPECT_EQ(poll(waiting).status, -1); });
    while (syncSessions().get(waiting)->events().waitingConsumers() == 0) std::this_thread::yield();
    nb_sync_close(waiting);
    poller.join();

    const auto fetching = nb_sync_open(nullptr, 0);
    untilDone(fetching);
    {
        // Holds the fetch inside its platform call, then closes the session while it is held.
        control::Gate gate(control::Operation::fetchChanges);
        ASSERT_EQ(nb_sync_fetch(fetching), 0);
        gate.waitUntilHeld();
        nb_sync_close(fetching);
        foundation::waitForDetached();
    }

    const auto sending = nb_sync_open(nullptr, 0);
    untilDone(sending);
    const std::string one = R"({"records":[{"name":"a","type":"Note","fields":{}}],"deletes":[]})";
    // Holds the send inside its platform call; close then runs on another thread while this one
    // polls.
    control::Gate gate(control::Operation::sendChanges);
    ASSERT_EQ(nb_sync_send(sending, bytes(one), std::int32_t(one.size())), 0);
    gate.waitUntilHeld();
    std::thread closer([&] { nb_sync_close(sending); });
    // The poll blocked on the sending session returns -1 once the session is closed.
    EXPECT_EQ(poll(sending).status, -1);
    closer.join();
    foundation::waitForDetached();
    // No engine remains, and the server holds no "Tessel" zone after the held send.
    EXPECT_EQ(control::liveEngines(), 0);
    EXPECT_FALSE(control::serverHasZone({"Tessel"}));
}

// A command sent to the handle an open is about to answer (a caller trying handles) never turns
// that open away.
TEST_F(InterfaceTest, ACommandOnTheComingHandleDoesNotTurnItsOpenAway) {
    std::atomic<std::int32_t> coming{0};
    std::atomic<bool> stop{false};
    // Keeps starting fetches on the handle the next open will answer, so a command can reach it
    // the moment it is published.
    std::thread guesser([&] {
        while (!stop) {
            if (const auto h = coming.load(); h > 0) nb_sync_fetch(h);
        }
    });
    std::int32_t last = nb_sync_open(nullptr, 0);
    ASSERT_GT(last, 0);
    for (int i = 0; i < 200; ++i) {
        // Handles are never given twice: the next open answers the one after.
        coming = last + 1;
        const auto h = nb_sync_open(nullptr, 0);
        // Each open still succeeds and gets the next handle, despite the fetches aimed at it.
        EXPECT_EQ(h, last + 1);
        nb_sync_close(last);
        // Stops at a failed open so that a non-positive handle is never kept as last.
        if (h <= 0) break;
        last = h;
    }
    stop = true;
    guesser.join();
    nb_sync_close(last);
    foundation::waitForDetached();
    EXPECT_EQ(control::liveEngines(), 0);
}

TEST_F(InterfaceTest, SixteenThreadsRacingToOpenPollAndClose) {
    std::atomic<std::int32_t> highest{0};
    // The handles an open has answered: only those may be closed by another thread. A handle
    // closed before its open answers would leave that open's caller a closed handle.
    std::mutex answeredMutex;
    std::set<std::int32_t> answered;
    const auto wasAnswered = [&](std::int32_t h) {
        std::lock_guard<std::mutex> lock(answeredMutex);
        return answered.count(h) != 0;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            // A fixed seed per thread makes each thread's sequence of choices repeatable.
            std::mt19937 random(std::uint32_t(t) * 7919u + 1u);
            std::vector<std::int32_t> mine;
            for (int i = 0; i < 40; ++i) {
                const auto top = std::max(highest.load(), 1);
                // A handle from 1 to the highest answered so far, which may be open, closed or
                // owned by another thread.
                const auto any = std::int32_t(random() % std::uint32_t(top)) + 1;
                std::int32_t length = 0;
                std::int32_t status = 0;
                switch (random() % 5) {
                    case 0: {
                        const auto h = nb_sync_open(nullptr, 0);
                        ASSERT_GT(h, 0);
                        {
                            std::lock_guard<std::mutex> lock(answeredMutex);
                            answered.insert(h);
                        }
                        mine.push_back(h);
                        std::int32_t seen = highest.load();
                        // Raises highest to h unless another thread has already set a larger one;
                        // compare_exchange_weak reloads seen each time it fails.
                        while (h > seen && !highest.compare_exchange_weak(seen, h)) {
                        }
                        break;
                    }
                    case 1:
                        if (auto* event = nb_sync_poll(any, int(random() % 3), &length, &status)) {
                            EXPECT_EQ(status, 0);
                            EXPECT_GT(length, 0);
                            nb_sync_free(event);
                        } else {
                            // With no event, only a time-out or an unknown or closed handle is
                            // expected.
                            EXPECT_TRUE(status == 1 || status == -1) << status;
                        }
                        break;
                    case 2: {
                        const auto started = nb_sync_fetch(any);
                        // Started, unknown or busy are the only answers accepted.
                        EXPECT_TRUE(started >= -2 && started <= 0) << started;
                        break;
                    }
                    case 3:
                        if (wasAnswered(any)) nb_sync_close(any);
                        break;
                    default:
                        if (!mine.empty()) {
                            nb_sync_close(mine.back());
                            mine.pop_back();
                        }
                }
            }
            for (auto h : mine) nb_sync_close(h);
        });
    }
    for (auto& thread : threads) thread.join();
    // Closes every handle ever issued, open or not, since closing an already closed handle does
    // nothing.
    for (std::int32_t h = 1; h <= highest.load(); ++h) nb_sync_close(h);
    foundation::waitForDetached();
    // Every engine was released by the closes.
    EXPECT_EQ(control::liveEngines(), 0);
}

}  // namespace
}  // namespace tessel::sync
