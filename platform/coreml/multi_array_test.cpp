/*
 * Tests for the multi-array: dense layout and zeroing, strided access over caller memory, the
 * element conversions of each type, reuse of released storage, concurrent creation, deallocator
 * ownership on success and on refusal, and scripted creation failures. Every array is created
 * through the two make() factories and read back through value(), offset() or the raw data
 * pointer.
 */
#include "platform/coreml/multi_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/coreml/control.h"

namespace {

using coreml::MLMultiArray;
using coreml::MLMultiArrayDataType;

TEST(MultiArray, DenseArraysAreZeroedRowMajor) {
    auto array = MLMultiArray::make({2, 3, 4}, MLMultiArrayDataType::float32);
    // Row-major strides for {2, 3, 4} are the products of the later dimensions: 3x4, 4 and 1.
    EXPECT_EQ(array->strides(), (std::vector<std::int64_t>{12, 4, 1}));
    EXPECT_EQ(array->count(), 24);
    EXPECT_EQ(array->storageByteCount(), 96u);
    for (std::int64_t i = 0; i < 24; ++i) EXPECT_EQ(array->value(i), 0.0);
}

TEST(MultiArray, LinearIndexFollowsTheStrides) {
    // A [2, 3] array whose rows are padded to 4 elements.
    auto* storage = static_cast<float*>(std::calloc(8, sizeof(float)));
    // The free() deallocator matches the calloc above, since the array takes over the block on
    // success.
    auto array = MLMultiArray::make(storage, {2, 3}, MLMultiArrayDataType::float32, {4, 1},
                                    [](void* p) { std::free(p); });
    for (std::int64_t i = 0; i < 6; ++i) array->setValue(i, double(i + 1));
    // The padding slots at positions 3 and 7 stay 0, showing that linear indices 3 to 5 land at
    // storage positions 4 to 6.
    EXPECT_EQ((std::vector<float>(storage, storage + 8)),
              (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0}));
    EXPECT_EQ(array->offset(3), 4);
    EXPECT_EQ(array->storageByteCount(), 7 * sizeof(float));  // not count x 4: padded
    EXPECT_THROW(array->value(6), std::out_of_range);
    EXPECT_THROW(array->setValue(-1, 0), std::out_of_range);
}

TEST(MultiArray, ConvertsOnElementAccess) {
    struct Case {
        MLMultiArrayDataType type;
        double stored;
        double readBack;
    };
    // Each case stores a value and expects an exact read-back. The expected values come from int32
    // truncation and saturation, float rounding, half rounding to 11 significant bits, half
    // overflow to infinity, and the half subnormal grid.
    const Case cases[] = {
        {MLMultiArrayDataType::int32, 2.9, 2},
        {MLMultiArrayDataType::int32, -2.9, -2},
        {MLMultiArrayDataType::int32, 1e12, 2147483647},
        {MLMultiArrayDataType::int32, NAN, 0},
        {MLMultiArrayDataType::float32, 0.1, double(0.1f)},
        {MLMultiArrayDataType::float64, 0.1, 0.1},
        {MLMultiArrayDataType::float16, 0.5, 0.5},
        {MLMultiArrayDataType::float16, 1.0 / 3, 0.333251953125},
        {MLMultiArrayDataType::float16, -65504, -65504},
        {MLMultiArrayDataType::float16, 1e6, INFINITY},
        {MLMultiArrayDataType::float16, 1e-7, 1.1920928955078125e-07},  // subnormal
    };
    for (const Case& c : cases) {
        auto array = MLMultiArray::make({1}, c.type);
        array->setValue(0, c.stored);
        EXPECT_EQ(array->value(0), c.readBack) << coreml::description(c.type) << " " << c.stored;
    }
    EXPECT_EQ(coreml::description(MLMultiArrayDataType::float16), "Float16");
    EXPECT_EQ(coreml::description(MLMultiArrayDataType::int32), "Int32");
}

TEST(MultiArray, StorageOfAReleasedArrayComesBackZeroed) {
    // 80 KB: large enough to be kept for the next array of its size.
    const std::vector<std::int64_t> shape = {4, 5000};
    void* first;
    {
        auto array = MLMultiArray::make(shape, MLMultiArrayDataType::float32);
        first = array->dataPointer();
        std::fill_n(static_cast<float*>(first), 20000, 7.0f);
    }
    auto again = MLMultiArray::make(shape, MLMultiArrayDataType::float32);
    // Depends on the recycler keeping a block of this size once the array is released, then giving
    // the same block out again zeroed although it was filled with 7.
    EXPECT_EQ(again->dataPointer(), first);  // the same block, not a fresh one
    const float* values = static_cast<const float*>(again->dataPointer());
    EXPECT_EQ(std::count(values, values + 20000, 0.0f), 20000);
}

TEST(MultiArray, ArraysMadeOnManyThreadsNeverShareStorage) {
    // Each thread marks its arrays and checks the mark is still whole before releasing them:
    // a block handed to two live arrays at once would show another thread's mark.
    constexpr int threads = 4, rounds = 200;
    std::atomic<int> faults{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([t, &faults] {
            for (int r = 0; r < rounds; ++r) {
                auto a = MLMultiArray::make({20000}, MLMultiArrayDataType::float32);
                auto b = MLMultiArray::make({20000}, MLMultiArrayDataType::float32);
                float* x = static_cast<float*>(a->dataPointer());
                float* y = static_cast<float*>(b->dataPointer());
                // A fresh dense array must start zeroed even when its block was filled by another
                // thread's earlier round.
                if (std::count(x, x + 20000, 0.0f) != 20000) ++faults;
                std::fill_n(x, 20000, float(t));
                std::fill_n(y, 20000, float(t + threads));
                std::this_thread::yield();
                // The yield gives other threads a chance to run between the fill and the check, so
                // a block shared by two live arrays would show a foreign value.
                if (std::count(x, x + 20000, float(t)) != 20000 ||
                    std::count(y, y + 20000, float(t + threads)) != 20000)
                    ++faults;
            }
        });
    for (auto& thread : running) thread.join();
    EXPECT_EQ(faults.load(), 0);
}

TEST(MultiArray, DeallocatorRunsOnceOnRelease) {
    int calls = 0;
    float storage[4];
    {
        // The stack array is never freed; the deallocator only counts calls and checks that it
        // receives the original pointer.
        auto array =
            MLMultiArray::make(storage, {4}, MLMultiArrayDataType::float32, {1}, [&](void* p) {
                EXPECT_EQ(p, storage);
                ++calls;
            });
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 1);
}

TEST(MultiArray, RefusedArraysLeaveTheMemoryToTheCaller) {
    struct Case {
        std::vector<std::int64_t> shape, strides;
    };
    const Case cases[] = {
        {{2, 2}, {2, 0}},   // zero stride
        {{2, 2}, {-2, 1}},  // negative stride
        {{2, 2}, {1}},      // one stride missing
        {{-1, 2}, {2, 1}},  // negative dimension
    };
    float storage[8];
    // Each refused case must throw Error without running the deallocator, since on failure the
    // memory stays the caller's.
    for (const Case& c : cases) {
        bool released = false;
        EXPECT_THROW(MLMultiArray::make(storage, c.shape, MLMultiArrayDataType::float32, c.strides,
                                        [&](void*) { released = true; }),
                     coreml::Error);
        EXPECT_FALSE(released);
    }
    // One scripted failure makes the first creation throw and leaves the next one unaffected.
    coreml::control::failNextArrayCreations(1);
    EXPECT_THROW(MLMultiArray::make({1}, MLMultiArrayDataType::float32), coreml::Error);
    EXPECT_NO_THROW(MLMultiArray::make({1}, MLMultiArrayDataType::float32));
}

}  // namespace
