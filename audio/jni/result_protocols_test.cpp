/*
 * Drives each buffer protocol with fake C functions that record the capacities they were offered.
 * The tests check the call counts and sizes each protocol derives from the answers:
 * negotiateText's retries from write-style answers, probeThenFetch's length probe, fixedText's
 * accepted answer range, and fetchBytesRetryOnce's single retry with delivery only after a final
 * 0.
 */
#include "audio/jni/result_protocols.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "audio/jni/string_out.h"

namespace tessel::jni {
namespace {

// A C function that writes a text with `write` and records the capacities it was offered.
struct Writer {
    std::string text;
    std::vector<std::int32_t> capacities;
    // Each call is logged before writing, so tests can compare the whole sequence of buffer sizes.
    std::int32_t operator()(char* buffer, std::int32_t capacity) {
        capacities.push_back(capacity);
        return write(text, buffer, capacity);
    }
};

TEST(NegotiateText, ATextThatFitsTakesOneCall) {
    Writer writer{
        "uid\x1Fname\x1F"
        "1",
        {}};
    EXPECT_EQ(negotiateText(16384, writer), writer.text);
    EXPECT_EQ(writer.capacities, std::vector<std::int32_t>{16384});
}

// 20000 bytes do not fit in 16384: write answers ~20000 = -20001, so the retry gets 1 - (-20001) =
// 20002 bytes and the text fits.
TEST(NegotiateText, ALongerTextTakesASecondCallWithTheAnnouncedSize) {
    std::vector<std::int32_t> answers;
    Writer writer{std::string(20000, 'x'), {}};
    auto recording = [&](char* buffer, std::int32_t capacity) {
        answers.push_back(writer(buffer, capacity));
        return answers.back();
    };
    EXPECT_EQ(negotiateText(16384, recording), writer.text);
    EXPECT_EQ(writer.capacities, (std::vector<std::int32_t>{16384, 20002}));
    EXPECT_EQ(answers, (std::vector<std::int32_t>{-20001, 20000}));
}

// Each answer ~(c + 10) = -(c + 11) asks for c + 12 bytes, so the sizes run 16, 28, 40, 52, and
// the fourth negative answer ends it.
TEST(NegotiateText, GivesUpAfterTheFourthNegativeAnswer) {
    int calls = 0;
    auto growing = [&](char*, std::int32_t capacity) {
        ++calls;
        return ~(capacity + 10);  // the text grows faster than the buffers
    };
    EXPECT_EQ(negotiateText(16, growing), std::nullopt);
    EXPECT_EQ(calls, 4);
}

// After three negative answers, the fourth call, the last one allowed, writes the text and
// succeeds.
TEST(NegotiateText, TheThirdRetryMaySucceed) {
    int calls = 0;
    auto late = [&](char* buffer, std::int32_t capacity) {
        return ++calls < 4 ? ~(capacity + 1) : write("done", buffer, capacity);
    };
    EXPECT_EQ(negotiateText(16, late), "done");
}

// Both runs start with the same -1 answer: with minusOneFails it stops at once; without it, -1
// asks for 2 bytes and the second call writes the empty text.
TEST(NegotiateText, MinusOneIsAFailureOnlyWhenAsked) {
    int calls = 0;
    auto failing = [&](char* buffer, std::int32_t capacity) {
        return ++calls == 1 ? -1 : write("", buffer, capacity);
    };
    EXPECT_EQ(negotiateText(257, failing, true), std::nullopt);
    EXPECT_EQ(calls, 1);
    calls = 0;
    EXPECT_EQ(negotiateText(257, failing), "");  // -1 from `write`: an empty text needs 2 bytes
    EXPECT_EQ(calls, 2);
}

// INT32_MIN asks for 2^31 + 1 bytes, beyond the int32 limit allocate accepts, so no second call is
// made.
TEST(NegotiateText, AnAnswerBeyondAnyBufferIsNoText) {
    int calls = 0;
    auto huge = [&](char*, std::int32_t) {
        ++calls;
        return std::numeric_limits<std::int32_t>::min();
    };
    EXPECT_EQ(negotiateText(16, huge), std::nullopt);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(negotiateText(0, huge), std::nullopt);  // no buffer at all: no call
    EXPECT_EQ(calls, 1);
}

TEST(ProbeThenFetch, ProbesTheLengthThenFetchesIntoLengthPlusOne) {
    const std::string tree = "AXWindow \"Main\"\n  AXButton";
    std::vector<std::int32_t> capacities;
    auto dump = [&](char* buffer, std::int32_t capacity) {
        capacities.push_back(capacity);
        // Copies at most capacity - 1 bytes and a NUL but always answers the full length, so the
        // 1-byte probe learns the length.
        const std::size_t copied = std::min(tree.size(), std::size_t(capacity - 1));
        tree.copy(buffer, copied);
        buffer[copied] = '\0';
        return std::int32_t(tree.size());
    };
    EXPECT_EQ(probeThenFetch(dump), tree);
    EXPECT_EQ(capacities, (std::vector<std::int32_t>{1, std::int32_t(tree.size()) + 1}));
    EXPECT_EQ(probeThenFetch([](char*, std::int32_t) { return -1; }), std::nullopt);
}

TEST(FixedText, AcceptsAnswersFromOneToSixtyThree) {
    const struct {
        std::int32_t answer;
        bool text;
    } cases[] = {{-1, false}, {0, false}, {1, true}, {63, true}, {64, false}};
    for (const auto& c : cases) {
        auto language = [&](char* buffer, std::int32_t capacity) {
            EXPECT_EQ(capacity, 64);
            std::snprintf(buffer, std::size_t(capacity), "en-GB");
            return c.answer;
        };
        // The answer alone decides: the buffer holds en-GB in every case, yet 0 and 64 are
        // refused.
        EXPECT_EQ(fixedText(language).has_value(), c.text) << c.answer;
        if (c.text) {
            EXPECT_EQ(fixedText(language), "en-GB");
        }
    }
}

// A keychain-like get: the item's bytes, status 1 with the needed size when they do not fit.
struct Item {
    std::vector<unsigned char> bytes;
    std::vector<std::int32_t> capacities;
    int growBy = 0;  // bytes the item grows by after each call
    std::int32_t operator()(char* buffer, std::int32_t capacity, std::int32_t* length) {
        capacities.push_back(capacity);
        const auto size = std::int32_t(bytes.size());
        *length = size;
        bytes.resize(bytes.size() + std::size_t(growBy), 0x55);
        if (size > capacity) return 1;
        std::copy(bytes.begin(), bytes.begin() + size, buffer);
        return 0;
    }
};

// The bytes a fetch delivered, none when deliver was not called.
struct Fetched {
    std::int32_t status;
    // nullopt means deliver was never called; an empty vector means it was called with length 0.
    std::optional<std::vector<unsigned char>> bytes;
};

template <typename Fetch>
Fetched fetchBytes(Fetch&& fetch) {
    Fetched fetched{};
    fetched.status =
        fetchBytesRetryOnce(4096, fetch, [&](const unsigned char* bytes, std::int32_t length) {
            fetched.bytes.emplace(bytes, bytes + length);
        });
    return fetched;
}

TEST(FetchBytesRetryOnce, TakesOneCallOrOneRetryAtTheReportedSize) {
    struct Case {
        const char* what;
        std::size_t size;
        std::vector<std::int32_t> capacities;
    };
    // 4096 bytes fit a 4096-byte buffer, since only size > capacity asks for more; 4097 gets
    // status 1 and one retry of exactly 4097.
    const Case cases[] = {
        {"empty", 0, {4096}},
        {"small", 3, {4096}},
        {"exactly the first buffer", 4096, {4096}},
        {"one byte more", 4097, {4096, 4097}},
        {"large", 5000, {4096, 5000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Item item{std::vector<unsigned char>(c.size, 0xAB), {}};
        const auto result = fetchBytes(item);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.bytes, item.bytes);
        EXPECT_EQ(item.capacities, c.capacities);
    }
}

// The first call asks for 5000 and the item grows to 5001 before the retry, so the final status is
// 1 and no bytes are delivered.
TEST(FetchBytesRetryOnce, AnItemThatGrewAgainIsTooSmallWithNoBytes) {
    Item item{std::vector<unsigned char>(5000, 0xAB), {}, 1};
    const auto result = fetchBytes(item);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.bytes, std::nullopt);
    EXPECT_EQ(item.capacities.size(), 2u);
}

// A status other than 0 or 1 on the first call ends the exchange with no retry and no delivery.
TEST(FetchBytesRetryOnce, AFailingStatusComesBackUnchanged) {
    auto missing = [](char*, std::int32_t, std::int32_t*) { return -25300; };
    const auto result = fetchBytes(missing);
    EXPECT_EQ(result.status, -25300);
    EXPECT_EQ(result.bytes, std::nullopt);
}

}  // namespace
}  // namespace tessel::jni
