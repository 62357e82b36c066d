/*
 * Tests the capture queue's limits, whole-chunk dropping, partial reads and their end stamps,
 * rates and stamps that give no usable span, endStamp's truncation and saturation, and pushing
 * while several threads read. Each test builds its own queue, so no state is shared between tests.
 * ramp fills chunks with increasing values, so the first and last samples of a read show which
 * chunk and offset it came from.
 */
#include "audio/capture/chunk_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <thread>
#include <vector>

namespace tessel::capture {
namespace {

// A sentinel unlike any stamp the tests expect, used to show that a read returning 0 leaves
// *endNanos unwritten.
constexpr std::uint64_t kUntouched = 0xDEAD'BEEF;

// Consecutive values starting at `from`; for example, ramp(3, 100) gives 100, 101, 102.
std::vector<float> ramp(std::size_t count, float from = 0) {
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), from);
    return samples;
}

TEST(ChunkQueue, ACaptureQueueKeepsItsLimitWhateverItsRate) {
    ChunkQueue queue = ChunkQueue::forCapture();
    EXPECT_EQ(queue.rate(), 48000.0);
    EXPECT_EQ(queue.limit(), 2'880'000);
    queue.setRate(16000.0);
    EXPECT_EQ(queue.limit(), 2'880'000);
    // The rate is truncated before the multiply: 44100.9 becomes 44100, times the default 60
    // seconds.
    EXPECT_EQ(ChunkQueue(44100.9).limit(), 44100 * 60);
    EXPECT_EQ(ChunkQueue(16000.0, 5).limit(), 80000);
}

TEST(ChunkQueue, DropsWholeOldestChunksButNeverTheNewest) {
    struct Case {
        std::int64_t limit;
        std::vector<std::size_t> pushes;
        std::int64_t stored, dropped;
        std::size_t chunks;
    };
    const std::int64_t capture = ChunkQueue::kCaptureLimit;
    // Traced cases: three pushes of 1,000,000 hold 3,000,000, which is above 2,880,000, so the
    // oldest chunk goes and 2,000,000 stay in 2 chunks. In {30, 120} the total of 150 exceeds 100,
    // but the loop stops after dropping 30 because only one chunk remains.
    const Case cases[] = {
        {capture, {1'000'000, 1'000'000, 1'000'000}, 2'000'000, 1'000'000, 2},
        {capture, {3'000'000}, 3'000'000, 0, 1},  // a single chunk is kept whole
        {100, {30, 120}, 120, 30, 1},             // an oversized newest chunk stays
        {100, {100}, 100, 0, 1},                  // exactly at the limit
        {100, {99, 2}, 2, 99, 1},                 // one over drops the whole oldest
        {100, {40, 40, 40}, 80, 40, 2},
        {100, {0, 0}, 0, 0, 0},  // empty pushes change nothing
    };
    for (const Case& c : cases) {
        ChunkQueue queue(ChunkQueue::kCaptureRate, ChunkQueue::Limit{c.limit});
        for (std::size_t size : c.pushes) queue.push(std::vector<float>(size), 1);
        EXPECT_EQ(queue.stored(), c.stored);
        EXPECT_EQ(queue.dropped(), c.dropped);
        EXPECT_EQ(queue.chunkCount(), c.chunks);
    }
}

TEST(ChunkQueue, DroppedOnlyGrowsAndKeepsTheNewestSamples) {
    // Rate 10 times 1 second gives a limit of 10 samples. From the second push on, each 6-sample
    // push brings the total to 12 and drops the older chunk, so dropped is 6 after the second push
    // and 12 after the third.
    ChunkQueue queue(10.0, 1);  // limit 10
    queue.push(ramp(6, 0), 1);
    queue.push(ramp(6, 100), 2);
    queue.push(ramp(6, 200), 3);
    EXPECT_EQ(queue.dropped(), 12);
    float out[16];
    std::uint64_t end = kUntouched;
    ASSERT_EQ(queue.pop(out, 16, &end), 6);
    EXPECT_EQ(out[0], 200);
    // The whole chunk was read, so no span is left and the stamp is the chunk's own.
    EXPECT_EQ(end, 3u);
    EXPECT_EQ(queue.dropped(), 12);
}

// A chunk read in part and then dropped loses only what was not read yet.
TEST(ChunkQueue, APartlyReadChunkThatIsDroppedCountsOnlyItsUnreadSamples) {
    ChunkQueue queue(10.0, 1);  // limit 10
    queue.push(ramp(8), 1);
    float out[8];
    std::uint64_t end = 0;
    ASSERT_EQ(queue.pop(out, 3, &end), 3);
    EXPECT_EQ(queue.stored(), 5);
    // After 3 of 8 were read, the first chunk's size is its 5 unread samples. 5 + 6 = 11 exceeds
    // 10, so only those 5 count as dropped.
    queue.push(ramp(6, 100), 2);  // 11 held: the rest of the first chunk goes
    EXPECT_EQ(queue.dropped(), 5);
    EXPECT_EQ(queue.stored(), 6);
    EXPECT_EQ(queue.chunkCount(), 1u);
    ASSERT_EQ(queue.pop(out, 8, &end), 6);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(end, 2u);
}

TEST(ChunkQueue, PartialReadsTakeFromTheOldestChunkWithTheEndOfTheLastSampleRead) {
    const std::uint64_t E = 5'000'000'000;
    ChunkQueue queue = ChunkQueue::forCapture();
    queue.push(ramp(960), E);
    queue.push(ramp(100, 5000), E + 1'000'000);

    std::vector<float> out(4096, -1);
    std::uint64_t end = kUntouched;
    ASSERT_EQ(queue.pop(out.data(), 480, &end), 480);
    // 480 samples remain in the 960-sample chunk. At 48000 per second that is 480 × 1e9 / 48000 =
    // 10,000,000 ns before E.
    EXPECT_EQ(end, E - 10'000'000);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[479], 479);
    EXPECT_EQ(out[480], -1);
    EXPECT_EQ(queue.stored(), 580);

    // The rest of the chunk still ends at E; a larger capacity does not reach the next chunk.
    ASSERT_EQ(queue.pop(out.data(), 4096, &end), 480);
    EXPECT_EQ(end, E);
    EXPECT_EQ(out[0], 480);
    EXPECT_EQ(out[479], 959);
    EXPECT_EQ(out[480], -1);

    ASSERT_EQ(queue.pop(out.data(), 4096, &end), 100);
    EXPECT_EQ(end, E + 1'000'000);
    EXPECT_EQ(out[0], 5000);
    EXPECT_EQ(queue.stored(), 0);
}

TEST(ChunkQueue, ReadsThatGetNothingLeaveTheStampAlone) {
    ChunkQueue queue = ChunkQueue::forCapture();
    float out[4] = {7, 7, 7, 7};
    std::uint64_t end = kUntouched;
    EXPECT_EQ(queue.pop(out, 4, &end), 0);  // empty
    queue.push(ramp(4, 1), 99);
    // Zero and negative capacities return before any copy or stamp, even with a chunk queued.
    EXPECT_EQ(queue.pop(out, 0, &end), 0);
    EXPECT_EQ(queue.pop(out, -5, &end), 0);
    EXPECT_EQ(end, kUntouched);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(queue.stored(), 4);
}

TEST(ChunkQueue, StampsThatCannotBeComputedSaturateAtZero) {
    struct Case {
        const char* what;
        double rate;
        std::uint64_t endNanos;
        std::int64_t capacity;
        std::uint64_t expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Traced cases: 9,999,999 is below the 10,000,000 ns left, so the stamp saturates, and an
    // equal stamp gives exactly 0. A rate that is 0, negative, NaN or infinite gives no span for
    // 480 leftover frames. Reading all 960 leaves 0 frames, whose span is 0 at any rate, so the
    // stamp survives. 480 × 1e9 / 1e-300 is not below 2^64.
    const Case cases[] = {
        {"chunk stamped 0, partial", 48000, 0, 480, 0},
        {"stamp smaller than the span left", 48000, 9'999'999, 480, 0},
        {"stamp equal to the span left", 48000, 10'000'000, 480, 0},
        {"chunk stamped 0, whole", 48000, 0, 960, 0},
        {"zero rate, partial", 0, 123'456'789, 480, 0},
        {"negative rate, partial", -48000, 123'456'789, 480, 0},
        {"NaN rate, partial", nan, 123'456'789, 480, 0},
        {"infinite rate, partial", inf, 123'456'789, 480, 0},
        {"zero rate, whole chunk ends at its stamp", 0, 123'456'789, 960, 123'456'789},
        {"tiny rate, span beyond 2^64", 1e-300, 123'456'789, 480, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChunkQueue queue = ChunkQueue::forCapture();
        queue.setRate(c.rate);
        queue.push(ramp(960), c.endNanos);
        std::vector<float> out(960);
        std::uint64_t end = kUntouched;
        // The count read depends only on capacity and chunk size; the rate affects only the stamp.
        EXPECT_EQ(queue.pop(out.data(), c.capacity, &end), std::min<std::int64_t>(c.capacity, 960));
        EXPECT_EQ(end, c.expected);
    }
}

TEST(ChunkQueue, ReadsUseTheQueuesCurrentRate) {
    ChunkQueue queue = ChunkQueue::forCapture();
    queue.push(ramp(960), 1'000'000'000);
    // The span is computed at read time from rate(), so a change after the push still counts: 480
    // frames at 96000 per second are 5,000,000 ns.
    queue.setRate(96000);
    float out[480];
    std::uint64_t end = 0;
    ASSERT_EQ(queue.pop(out, 480, &end), 480);
    EXPECT_EQ(end, 1'000'000'000u - 5'000'000u);
}

TEST(EndStamp, AddsTheSpanOfTheFramesTruncated) {
    EXPECT_EQ(endStamp(1'000, 480, 48000), 10'001'000u);
    EXPECT_EQ(endStamp(0, 512, 44100), 11'609'977u);  // 11,609,977.3 truncated
    EXPECT_EQ(endStamp(5, 0, 48000), 5u);
    EXPECT_EQ(endStamp(5, 480, 0), 5u);
    EXPECT_EQ(endStamp(5, 480, std::numeric_limits<double>::quiet_NaN()), 5u);
    // Adding 10,000,000 would pass UINT64_MAX, so the sum saturates.
    EXPECT_EQ(endStamp(UINT64_MAX - 10, 480, 48000), UINT64_MAX);
}

// One callback thread pushing while readers drain: every sample arrives once, in order, or is
// counted as dropped. A small queue with small reads makes pushes drop partly read chunks.
TEST(ChunkQueue, ConcurrentPushAndPopLoseNothing) {
    struct Case {
        const char* what;
        std::int64_t limit;
        std::size_t readCapacity;
    };
    const Case cases[] = {
        {"capture queue, whole chunks", ChunkQueue::kCaptureLimit, 700},
        {"small queue, partial reads", 4800, 300},
    };
    // 2000 chunks of 480 make 960,000 samples, below kCaptureLimit, so the capture case can never
    // drop. The small case's limit of 4800 holds 10 chunks.
    constexpr int kChunks = 2000, kSize = 480;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChunkQueue queue(ChunkQueue::kCaptureRate, ChunkQueue::Limit{c.limit});
        std::atomic<bool> done = false;
        std::atomic<std::int64_t> received = 0;
        // Counts the readers that have started, so pushing begins only once all three are in their
        // loops and pushes overlap with reads.
        std::atomic<int> reading = 0;
        std::vector<std::thread> readers;
        // One record per reader. Values are unique and increase across all chunks, since chunk i
        // starts at i × 480, so each reader's own sequence must strictly increase if pops keep
        // queue order. Integers up to 960,000 are exact in float.
        std::vector<std::vector<float>> seen(3);
        for (int r = 0; r < 3; ++r) {
            readers.emplace_back([&, r] {
                std::vector<float> out(c.readCapacity);
                std::uint64_t end = 0;
                ++reading;
                for (;;) {
                    // done is loaded before the pop. If it was already true, every push had
                    // finished, so an empty pop then means the queue is drained. Loading it after
                    // the pop could end a reader while samples remain.
                    const bool finished = done.load();
                    const auto n = queue.pop(out.data(), std::int64_t(out.size()), &end);
                    if (n == 0 && finished) return;
                    seen[std::size_t(r)].insert(seen[std::size_t(r)].end(), out.begin(),
                                                out.begin() + n);
                    received += n;
                }
            });
        }
        while (reading < 3) std::this_thread::yield();
        for (int i = 0; i < kChunks; ++i) {
            queue.push(ramp(kSize, float(i * kSize)), std::uint64_t(i));
        }
        done = true;
        for (auto& reader : readers) reader.join();
        // Every pushed sample is either read once or counted as dropped.
        EXPECT_EQ(received.load() + queue.dropped(), std::int64_t(kChunks) * kSize);
        EXPECT_EQ(queue.stored(), 0);
        if (c.limit == ChunkQueue::kCaptureLimit) {
            EXPECT_EQ(queue.dropped(), 0);
        }
        for (const auto& values : seen) {
            for (std::size_t i = 1; i < values.size(); ++i) ASSERT_LT(values[i - 1], values[i]);
        }
    }
}

}  // namespace
}  // namespace tessel::capture
