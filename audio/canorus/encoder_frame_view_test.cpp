/*
 * Tests EncoderFrameView's order of validation, its choice of axes and frame count, its strided
 * frame copies and its refusals. Each test builds MLMultiArrays of given shapes, types and
 * strides. It then either expects the constructor or copyFrame to fail, where failure() returns
 * the error message, or checks the view's fields or copied values. Destinations are prefilled with
 * -1 so that any slot written by mistake shows. numbered() stores t * 10000 + h in each element,
 * so every copied float reveals which frame and hidden index it came from.
 */
#include "audio/canorus/encoder_frame_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <vector>

#include "audio/canorus/asr_error.h"
#include "audio/canorus/testing/test_support.h"

namespace {

using namespace tessel::canorus;
using coreml::MLMultiArray;
using coreml::MLMultiArrayDataType;
using Shape = std::vector<std::int64_t>;

using testsupport::failure;

TEST(EncoderFrameView, ValidatesInTheGivenOrder) {
    struct Case {
        Shape shape;
        MLMultiArrayDataType type;
        std::int64_t validLength;
        std::string expected;
    };
    // Each case passes every earlier check and trips one later check. The int32 case with
    // validLength 0 reports no frames, not its type, because the frame check comes before the type
    // check. In [1, 4, 1024] the hidden size is found on axis 2.
    const Case cases[] = {
        {{1, 1024}, MLMultiArrayDataType::float32, 10, "Invalid encoder output shape: [1, 1024]"},
        {{1, 1, 1024, 4},
         MLMultiArrayDataType::float32,
         10,
         "Invalid encoder output shape: [1, 1, 1024, 4]"},
        {{2, 1024, 188}, MLMultiArrayDataType::float32, 10, "Unsupported batch dimension: 2"},
        {{1, 512, 188},
         MLMultiArrayDataType::float32,
         10,
         "Encoder hidden size mismatch: [1, 512, 188], expected 1024"},
        {{1, 1024, 188}, MLMultiArrayDataType::float32, 0, "Encoder output has no frames"},
        {{1, 1024, 188}, MLMultiArrayDataType::int32, 0, "Encoder output has no frames"},
        {{1, 1024, 188},
         MLMultiArrayDataType::float16,
         5,
         "Unsupported encoder output type: Float16"},
        {{1, 4, 1024},
         MLMultiArrayDataType::float64,
         5,
         "Unsupported encoder output type: Float64"},
    };
    for (const Case& c : cases) {
        auto array = MLMultiArray::make(c.shape, c.type);
        EXPECT_EQ(failure([&] { EncoderFrameView(array, c.validLength, 1024); }), c.expected);
    }
}

TEST(EncoderFrameView, ChoosesTheAxesAndCount) {
    struct Case {
        Shape shape;
        std::int64_t validLength;
        std::int64_t timeAxis, count, timeStride, hiddenStride;
    };
    // Dense strides for [1, 1024, 188] are {192512, 188, 1}. Hidden on axis 1 makes axis 2 the
    // time axis, with time stride 1 and hidden stride 188. The count is min(188, validLength): 500
    // gives 188 and 40 gives 40. [1, 1024, 1024] matches on both axes, so axis 1 is taken as
    // hidden.
    const Case cases[] = {
        {{1, 188, 1024}, 188, 1, 188, 1024, 1},    {{1, 1024, 188}, 188, 2, 188, 1, 188},
        {{1, 1024, 1024}, 1024, 2, 1024, 1, 1024},  // both fit: [1, H, T]
        {{1, 1024, 188}, 500, 2, 188, 1, 188},     {{1, 1024, 188}, 40, 2, 40, 1, 188},
    };
    for (const Case& c : cases) {
        EncoderFrameView view(MLMultiArray::make(c.shape, MLMultiArrayDataType::float32),
                              c.validLength, 1024);
        EXPECT_EQ(view.timeAxis, c.timeAxis);
        // Only axes 1 and 2 can hold time or hidden, so each is 3 minus the other.
        EXPECT_EQ(view.hiddenAxis, 3 - c.timeAxis);
        EXPECT_EQ(view.count, c.count);
        EXPECT_EQ(view.timeStride, c.timeStride);
        EXPECT_EQ(view.hiddenStride, c.hiddenStride);
        EXPECT_EQ(view.timeBaseOffset, 0);
        EXPECT_EQ(view.hiddenSize, 1024);
    }
}

// An encoder output whose element (frame t, hidden h) holds t * 10000 + h, stored with the given
// strides.
std::shared_ptr<MLMultiArray> numbered(bool hiddenFirst, std::int64_t frames,
                                       std::int64_t padding) {
    // inner is the padded length of the last axis. With hiddenFirst, 188 frames and padding 4,
    // each hidden row holds 192 floats and the last 4 are never read.
    const std::int64_t inner = (hiddenFirst ? frames : 1024) + padding;
    const std::int64_t outer = hiddenFirst ? 1024 : frames;
    // calloc zeroes the padding, and the array's deleter frees the storage when the last reference
    // goes.
    float* storage = static_cast<float*>(std::calloc(std::size_t(outer * inner), sizeof(float)));
    auto array = MLMultiArray::make(
        storage, hiddenFirst ? Shape{1, 1024, frames} : Shape{1, frames, 1024},
        MLMultiArrayDataType::float32, {outer * inner, inner, 1}, [](void* p) { std::free(p); });
    for (std::int64_t t = 0; t < frames; ++t)
        for (std::int64_t h = 0; h < 1024; ++h)
            storage[hiddenFirst ? h * inner + t : t * inner + h] = float(t * 10000 + h);
    return array;
}

TEST(EncoderFrameView, CopiesFramesOfEveryLayout) {
    struct Case {
        const char* name;
        bool hiddenFirst;
        std::int64_t padding;
        std::int64_t destinationStride;
    };
    const Case cases[] = {
        {"[1, H, T] dense (strided copy)", true, 0, 1},
        {"[1, H, T] padded", true, 4, 16},
        {"[1, T, H] dense (contiguous copy)", false, 0, 1},
        {"[1, T, H] padded rows, strided destination", false, 16, 16},
    };
    for (const Case& c : cases) {
        EncoderFrameView view(numbered(c.hiddenFirst, 188, c.padding), 188, 1024);
        std::vector<float> destination(std::size_t(1024 * c.destinationStride), -1.0f);
        for (std::int64_t t : {0, 1, 100, 187}) {
            view.copyFrame(t, destination.data(), c.destinationStride);
            for (std::int64_t h = 0; h < 1024; ++h)
                ASSERT_EQ(destination[std::size_t(h * c.destinationStride)], float(t * 10000 + h))
                    << c.name << " frame " << t;
            // With a stride above 1, slot 1 lies between hidden 0 and hidden 1 and must still hold
            // -1. This shows that only slots spaced by the stride are written.
            if (c.destinationStride > 1) {
                ASSERT_EQ(destination[1], -1.0f) << c.name;
            }
        }
    }
}

TEST(EncoderFrameView, CopyFrameRefusesBeforeWriting) {
    // validLength 100 caps count at 100, so index 100 is refused even though the array holds 188
    // frames.
    EncoderFrameView view(numbered(true, 188, 0), 100, 1024);
    std::vector<float> destination(1024, -1.0f);
    EXPECT_EQ(failure([&] { view.copyFrame(100, destination.data(), 1); }),
              "Encoder frame index out of range: 100");
    EXPECT_EQ(failure([&] { view.copyFrame(-1, destination.data(), 1); }),
              "Encoder frame index out of range: -1");
    EXPECT_EQ(failure([&] { view.copyFrame(0, destination.data(), std::int64_t(1) << 31); }),
              "Destination stride exceeds supported range");
    // None of the three refused calls touched the destination.
    EXPECT_EQ(destination, std::vector<float>(1024, -1.0f));

    // A hidden stride beyond 32 bits (the array is never read before the check).
    static float storage[4];
    // The shape [1, 1024, 2] passes every constructor check, so only copyFrame sees the hidden
    // stride of 2^32 on axis 1.
    auto wide = MLMultiArray::make(storage, {1, 1024, 2}, MLMultiArrayDataType::float32,
                                   {std::int64_t(1) << 42, std::int64_t(1) << 32, 1}, nullptr);
    EncoderFrameView wideView(wide, 2, 1024);
    EXPECT_EQ(failure([&] { wideView.copyFrame(0, destination.data(), 1); }),
              "Hidden stride exceeds supported range");
    const std::int64_t tall = std::int64_t(1) << 32;
    auto huge = MLMultiArray::make(storage, {1, tall, 2}, MLMultiArrayDataType::float32,
                                   {std::int64_t(1) << 40, 2, 1}, nullptr);
    // Passing tall as the expected size puts a hidden size of 2^32 on axis 1, while the hidden
    // stride of 2 still fits.
    EncoderFrameView hugeView(huge, 2, tall);
    EXPECT_EQ(failure([&] { hugeView.copyFrame(0, destination.data(), 1); }),
              "Hidden size exceeds supported range");
    EXPECT_EQ(destination, std::vector<float>(1024, -1.0f));
}

}  // namespace
