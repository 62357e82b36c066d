// The worker's window buffer: each read holds exactly its window followed by zeros, whatever
// an earlier, longer window left; its memory is kept from window to window and goes back to
// the shared array cache.

#include "audio/canorus/window_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "audio/canorus/asr_constants.h"
#include "audio/canorus/ml_array_cache.h"
#include "audio/canorus/testing/test_support.h"
#include "platform/foundation/tasks.h"

namespace {

using namespace tessel::canorus;
using coreml::MLMultiArrayDataType;
using testsupport::FunctionSource;

constexpr std::int64_t window = ASRConstants::maxModelSamples;
const CacheKey bufferKey{{window}, MLMultiArrayDataType::float32};

// Sample i of the input is i + 1, so that no sample is 0.
const FunctionSource input(600000, [](std::int64_t i) { return float(i + 1); });

// The view holds samples offset+1 ... offset+copied, then zeros to its end.
void expectWindow(std::span<const float> view, std::int64_t offset, std::int64_t copied,
                  std::int64_t size, const char* what) {
    ASSERT_EQ(std::int64_t(view.size()), size) << what;
    std::int64_t wrong = 0;
    for (std::size_t i = 0; i < view.size(); ++i) {
        const float expected = std::int64_t(i) < copied ? float(offset + std::int64_t(i) + 1) : 0;
        wrong += view[i] != expected;
    }
    EXPECT_EQ(wrong, 0) << what;
}

TEST(WindowBuffer, EachReadHoldsItsWindowThenZeros) {
    foundation::waitForDetached();
    WindowBuffer buffer;
    struct Case {
        const char* what;
        std::int64_t offset, count, copied, size;
    };
    const Case cases[] = {
        {"a full window", 1000, 239360, 239360, window},
        {"a shorter one after it", 300000, 50000, 50000, window},
        {"one the input ends inside", 590000, 30000, 10000, window},
        {"no samples", 0, 0, 0, window},
        {"one longer than the model's", 0, window + 640, window + 640, window + 640},
        {"a full one again", 200000, window, window, window},
    };
    for (const Case& c : cases)
        expectWindow(buffer.read(input, c.offset, c.count), c.offset, c.copied, c.size, c.what);
}

TEST(WindowBuffer, KeepsItsMemoryAndGivesItBackToTheCache) {
    foundation::waitForDetached();
    sharedMLArrayCache().clear();
    const void* memory;
    {
        WindowBuffer buffer;
        memory = buffer.read(input, 0, 1000).data();
        EXPECT_EQ(buffer.read(input, 5000, 200000).data(), memory);
        EXPECT_EQ(sharedMLArrayCache().pooledCount(bufferKey), 0u);
    }
    EXPECT_EQ(sharedMLArrayCache().pooledCount(bufferKey), 1u);
    WindowBuffer next;
    EXPECT_EQ(next.read(input, 0, 10).data(), memory);
}

TEST(WindowBuffer, PassesOnWhatTheSourceThrows) {
    class Failing : public AudioSampleSource {
    public:
        std::int64_t sampleCount() const override { return 1; }
        void copySamples(float*, std::int64_t, std::int64_t) const override {
            throw std::runtime_error("unreadable");
        }
    };
    WindowBuffer buffer;
    EXPECT_THROW(buffer.read(Failing{}, 0, 100), std::runtime_error);
}

}  // namespace
