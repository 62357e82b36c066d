/*
 * Tests the aligned allocation, resetData and copyData, and what MLArrayCache is expected to do.
 * Given-back arrays are handed out last in, first out. A budget of 100 pooled arrays is shared
 * equally among keys. prewarm fills each key to five within its share, and clear drops every key.
 * Refusals by the platform are brought about through coreml::control::failNextArrayCreations.
 */
#include "audio/canorus/ane_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "audio/canorus/ml_array_cache.h"
#include "platform/coreml/control.h"

namespace {

using namespace tessel::canorus;
using coreml::MLMultiArray;
using coreml::MLMultiArrayDataType;
using Shape = std::vector<std::int64_t>;
constexpr auto f32 = MLMultiArrayDataType::float32;
constexpr auto i32 = MLMultiArrayDataType::int32;

TEST(AlignedArrays, StridesAndSizes) {
    struct Case {
        Shape shape;
        MLMultiArrayDataType type;
        Shape strides;
        std::size_t bytes;
    };
    // {1, 240000}: 240000 is already a multiple of 16, so 960000 bytes; {1, 1024, 1}: the
    // innermost 1 pads to 16, giving 16384 elements, 65536 bytes; {1} int32: 4 bytes rounded up to
    // 64.
    const Case cases[] = {
        {{1, 240000}, f32, {240000, 1}, 960000},
        {{2, 1, 640}, f32, {640, 640, 1}, 5120},
        {{1, 1024, 1}, f32, {16384, 16, 1}, 65536},
        {{1}, i32, {1}, 64},
        {{}, f32, {}, 64},
        {{3, 17}, MLMultiArrayDataType::float16, {32, 1}, 192},
        {{2, 3, 17}, MLMultiArrayDataType::float64, {96, 32, 1}, 1536},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ANEMemoryUtils::calculateOptimalStrides(c.shape), c.strides);
        EXPECT_EQ(ANEMemoryUtils::alignedByteCount(c.shape, c.type), c.bytes);
        // An empty shape has a byte count, but no array is made of it.
        if (c.shape.empty()) continue;
        auto array = ANEMemoryUtils::createAlignedArray(c.shape, c.type, true);
        EXPECT_EQ(array->strides(), c.strides);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array->dataPointer()) % 64, 0u);
        for (std::int64_t i = 0; i < array->count(); ++i) ASSERT_EQ(array->value(i), 0.0);
    }
    // huge x huge overflows 64 bits, so there is no byte count.
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 4;
    EXPECT_FALSE(ANEMemoryUtils::alignedByteCount({huge, huge}, f32));
    EXPECT_FALSE(ANEMemoryUtils::alignedByteCount({3, -1}, f32));
    try {
        // The middle stride 16 x huge overflows and saturates, then the outer product overflows
        // too, so the size is refused before any memory is asked for.
        ANEMemoryUtils::createAlignedArray({huge, huge, 3}, f32, false);
        ADD_FAILURE() << "an impossible array was made";
    } catch (const ANEMemoryError& e) {
        EXPECT_EQ(e.kind(), ANEMemoryError::Kind::allocationFailed);
    }
}

TEST(AlignedArrays, MemoryIsFreedWhenThePlatformRefusesTheArray) {
    // The leak checker of the sanitizer build fails this test if the memory stays allocated.
    coreml::control::failNextArrayCreations(1);
    EXPECT_THROW(ANEMemoryUtils::createAlignedArray({1, 4096}, f32, true), coreml::Error);
    // A zero-size innermost dimension gives a zero stride, which the platform refuses too.
    EXPECT_THROW(ANEMemoryUtils::createAlignedArray({2, 0}, f32, true), coreml::Error);
}

// Fills every storage element of the array (padding included) with `value`.
void scribble(MLMultiArray& array, float value) {
    // Meaningful only for float32 arrays: it writes storageByteCount / 4 floats.
    float* data = static_cast<float*>(array.dataPointer());
    std::fill(data, data + array.storageByteCount() / sizeof(float), value);
}

TEST(ResetData, FillsEveryElement) {
    struct Case {
        const char* name;
        std::shared_ptr<MLMultiArray> array;
        double number;
        double expected;
    };
    // The float16 case and the three aligned arrays (the int32 scalar stores 64 bytes for 4) go
    // through the element-wise path; the cases labelled dense with other types take the bulk path.
    const Case cases[] = {
        {"dense float32, zero", MLMultiArray::make({2, 3}, f32), 0, 0},
        {"dense float32", MLMultiArray::make({2, 3}, f32), 2.5, 2.5},
        {"dense int32, truncated", MLMultiArray::make({4}, i32), 2.9, 2},
        {"dense int32, saturated", MLMultiArray::make({4}, i32), 1e12, 2147483647},
        {"dense float64", MLMultiArray::make({3}, MLMultiArrayDataType::float64), 0.1, 0.1},
        {"dense float16", MLMultiArray::make({3}, MLMultiArrayDataType::float16), 1.5, 1.5},
        {"padded float32, zero", ANEMemoryUtils::createAlignedArray({1, 1024, 1}, f32, false), 0,
         0},
        {"padded float32", ANEMemoryUtils::createAlignedArray({2, 3, 5}, f32, false), -4, -4},
        {"aligned int32 scalar", ANEMemoryUtils::createAlignedArray({1}, i32, true), 7, 7},
    };
    for (const Case& c : cases) {
        // Every element starts at 9, so a reset that skipped any would show.
        for (std::int64_t i = 0; i < c.array->count(); ++i) c.array->setValue(i, 9);
        resetData(*c.array, c.number);
        for (std::int64_t i = 0; i < c.array->count(); ++i)
            ASSERT_EQ(c.array->value(i), c.expected) << c.name << " element " << i;
    }
}

TEST(ResetData, PaddedArraysAreFilledThroughTheirStrides) {
    auto array = ANEMemoryUtils::createAlignedArray({1, 1024, 1}, f32, false);
    scribble(*array, 5.0f);
    resetData(*array, 0);
    const float* data = static_cast<const float*>(array->dataPointer());
    for (std::int64_t i = 0; i < 1024; ++i) {
        // Element i of {1, 1024, 1} sits at float i x 16; the fifteen floats after it are padding.
        ASSERT_EQ(data[i * 16], 0.0f);
        if (i < 1023) {
            ASSERT_EQ(data[i * 16 + 1], 5.0f);  // padding between rows untouched
        }
    }
}

TEST(CopyData, CopiesElementsInRowMajorOrder) {
    auto source = MLMultiArray::make({1, 1024, 1}, f32);
    for (std::int64_t i = 0; i < 1024; ++i) source->setValue(i, double(i) * 0.5);

    // Same shape, different strides: element by element, padding left alone.
    auto padded = ANEMemoryUtils::createAlignedArray({1, 1024, 1}, f32, false);
    scribble(*padded, -1.0f);
    // The strides differ, so the copy goes element by element and float 1, padding of the first
    // row, keeps its -1.
    copyData(*padded, *source);
    for (std::int64_t i = 0; i < 1024; ++i) ASSERT_EQ(padded->value(i), double(i) * 0.5);
    EXPECT_EQ(static_cast<const float*>(padded->dataPointer())[1], -1.0f);

    // Same layout: one move.
    auto dense = MLMultiArray::make({1, 1024, 1}, f32);
    copyData(*dense, *padded);
    for (std::int64_t i = 0; i < 1024; ++i) ASSERT_EQ(dense->value(i), double(i) * 0.5);

    // Another element type and shape: the first count elements, converted.
    auto ints = MLMultiArray::make({2, 2}, i32);
    // Four destination elements from a 1024-element source pass the count check; element 3
    // receives source element 3, 1.5.
    copyData(*ints, *source);
    EXPECT_EQ(ints->value(3), 1.0);  // 1.5 truncated
}

TEST(CopyData, RefusesASmallerSource) {
    auto destination = MLMultiArray::make({2, 1, 640}, f32);
    resetData(*destination, 3);
    auto source = MLMultiArray::make({1, 1, 640}, f32);
    try {
        // 640 elements cannot fill 1280, so this throws and every destination element stays 3.
        copyData(*destination, *source);
        ADD_FAILURE() << "copied from a smaller source";
    } catch (const ANEMemoryError& e) {
        EXPECT_EQ(e.kind(), ANEMemoryError::Kind::invalidShape);
    }
    for (std::int64_t i = 0; i < destination->count(); ++i) ASSERT_EQ(destination->value(i), 3.0);
}

TEST(ArrayCache, TakesBackWhatWasGiven) {
    MLArrayCache cache;
    auto first = cache.getArray({1, 240000}, f32);
    // A new array comes zeroed, as its last element shows.
    EXPECT_EQ(first->value(239999), 0.0);
    first->setValue(7, 42);
    cache.returnArray(first);
    EXPECT_EQ(cache.pooledCount({{1, 240000}, f32}), 1u);
    auto again = cache.getArray({1, 240000}, f32);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->value(7), 42.0);                    // as its last user left it
    EXPECT_TRUE(cache.holdsKey({{1, 240000}, f32}));     // the emptied list stays
    EXPECT_NE(cache.getArray({1, 240000}, f32), first);  // a new one when none is pooled
    EXPECT_NE(cache.getArray({1, 240000}, i32), first);
}

TEST(ArrayCache, LimitsEachKeyToItsShareOfTheBudget) {
    struct Case {
        int otherKeys;
        std::size_t limit;
    };
    // With 100 arrays shared among the keys present, one key keeps 100, two keep 50 each, three
    // keep 100 / 3 = 33; returns beyond that are dropped.
    for (Case c : {Case{0, 100}, Case{1, 50}, Case{2, 33}}) {
        MLArrayCache cache;
        for (int k = 0; k < c.otherKeys; ++k) cache.returnArray(MLMultiArray::make({k + 2}, f32));
        for (int i = 0; i < 120; ++i) cache.returnArray(MLMultiArray::make({1}, i32));
        EXPECT_EQ(cache.pooledCount({{1}, i32}), c.limit) << c.otherKeys << " other keys";
    }
    MLArrayCache crowded;
    // Keys come in while their share is at least one: the 101st still gets 100 / 100, the
    // 102nd gets 100 / 101 = 0 and is dropped.
    for (int k = 0; k < 102; ++k) crowded.returnArray(MLMultiArray::make({k + 1}, f32));
    EXPECT_EQ(crowded.keyCount(), 101u);
    EXPECT_FALSE(crowded.holdsKey({{102}, f32}));
}

TEST(ArrayCache, PrewarmReplacesAndClearDrops) {
    MLArrayCache cache;
    const std::vector<std::pair<Shape, MLMultiArrayDataType>> shapes = {
        {{1, 240000}, f32}, {{1}, i32}, {{2, 1, 640}, f32}};
    cache.prewarm(shapes);
    // Prewarming twice still leaves five per key, not ten.
    cache.prewarm(shapes);
    for (const auto& [shape, type] : shapes) EXPECT_EQ(cache.pooledCount({shape, type}), 5u);

    struct Case {
        std::size_t pairs;
        std::size_t each;
    };
    // Each key gets the smaller of five and 100 / pairs: 30 pairs give 3, 100 give 1, 101 give 0,
    // yet all 101 keys are recorded, unlike a key returnArray refuses.
    for (Case c : {Case{1, 5}, Case{30, 3}, Case{100, 1}, Case{101, 0}}) {
        MLArrayCache counted;
        std::vector<std::pair<Shape, MLMultiArrayDataType>> many;
        for (std::size_t i = 0; i < c.pairs; ++i) many.push_back({{std::int64_t(i) + 1}, i32});
        counted.prewarm(many);
        EXPECT_EQ(counted.keyCount(), c.pairs);
        EXPECT_EQ(counted.pooledCount({{1}, i32}), c.each) << c.pairs << " pairs";
    }

    cache.clear();
    EXPECT_EQ(cache.keyCount(), 0u);
    // After clear a getArray makes a new zeroed array, and the key pools nothing until one is
    // given back.
    auto fresh = cache.getArray({2, 1, 640}, f32);
    EXPECT_EQ(fresh->value(0), 0.0);
    EXPECT_EQ(cache.pooledCount({{2, 1, 640}, f32}), 0u);
}

TEST(ArrayCache, PrewarmKeepsWhatIsPooledUpToItsShare) {
    // Given back before the prewarm: `returned` arrays of the key, each marked with its turn.
    struct Case {
        int returned;
        std::vector<double> taken;  // the marks of the first five arrays taken afterwards
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0}},  // five new zeroed arrays
        {2, {2, 1, 0, 0, 0}},  // the two pooled ones first, the last given back on top
        {7, {7, 6, 5, 4, 3}},  // the five given back last; the two oldest are dropped
    };
    for (const Case& c : cases) {
        MLArrayCache cache;
        std::vector<std::shared_ptr<MLMultiArray>> arrays;
        // All arrays are taken before any is returned, so each is a distinct new array marked 1 up
        // to returned.
        for (int k = 1; k <= c.returned; ++k) {
            arrays.push_back(cache.getArray({2, 1, 640}, f32));
            arrays.back()->setValue(0, k);
        }
        for (auto& array : arrays) cache.returnArray(array);
        cache.prewarm({{{2, 1, 640}, f32}});
        EXPECT_EQ(cache.pooledCount({{2, 1, 640}, f32}), 5u) << c.returned << " pooled";
        std::vector<double> taken;
        for (int k = 0; k < 5; ++k) taken.push_back(cache.getArray({2, 1, 640}, f32)->value(0));
        EXPECT_EQ(taken, c.taken) << c.returned << " pooled";
    }
}

TEST(ArrayCache, APairThatCannotBeMadeIsSkipped) {
    MLArrayCache cache;
    coreml::control::failNextArrayCreations(1);  // the first array of the first pair
    // The failed creation skips the whole first pair, leaving no key for it, while the second pair
    // fills to five as usual.
    cache.prewarm({{{4}, f32}, {{8}, f32}});
    EXPECT_FALSE(cache.holdsKey({{4}, f32}));
    EXPECT_EQ(cache.pooledCount({{8}, f32}), 5u);
}

TEST(ArrayCache, SharedCacheIsOneInstance) {
    // The same address on every call.
    EXPECT_EQ(&sharedMLArrayCache(), &sharedMLArrayCache());
}

}  // namespace
