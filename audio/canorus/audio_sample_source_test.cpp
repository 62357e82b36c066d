// The sums of squares of many spans at once against one span at a time: the same values to
// the bit and the same reads in the same order.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "audio/canorus/audio_sample_source.h"

namespace {

using namespace tessel::canorus;

// Samples of widely varying size, so that adding their squares in any other order than one
// after another changes the sum's last bits; every read is logged.
class LoggingSource : public AudioSampleSource {
public:
    explicit LoggingSource(std::int64_t count) : count_(count) {}
    std::int64_t sampleCount() const override { return count_; }
    void copySamples(float* into, std::int64_t offset, std::int64_t count) const override {
        reads.emplace_back(offset, count);
        for (std::int64_t i = 0; i < count && offset + i < count_; ++i)
            if (offset + i >= 0)
                into[i] = float(std::sin(double(offset + i) * 0.37) *
                                std::pow(10.0, double((offset + i) % 7) - 3));
    }
    mutable std::vector<std::pair<std::int64_t, std::int64_t>> reads;

private:
    std::int64_t count_;
};

TEST(SumsOfSquares, EqualOneSpanAtATime) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> offsets;
        std::int64_t count;
    };
    auto frames = [](std::int64_t n, std::int64_t first, std::int64_t step) {
        std::vector<std::int64_t> offsets;
        for (std::int64_t k = 0; k < n; ++k) offsets.push_back(first + k * step);
        return offsets;
    };
    const Case cases[] = {
        {"none", {}, 1280},
        {"fewer than a batch", frames(3, 0, 1280), 1280},
        {"one batch", frames(8, 640, 1280), 1280},
        {"a batch and a rest", frames(21, 0, 1280), 1280},
        {"overlapping spans", frames(17, 1280, 1280), 2560},
        {"spans past either end", {-700, 0, 40000, 45000, 50000, 1, 2, 3, 4}, 2560},
        {"empty spans", frames(9, 0, 1), 0},
    };
    for (const Case& c : cases) {
        LoggingSource one(46080), many(46080);
        std::vector<float> expected, buffer;
        for (std::int64_t offset : c.offsets)
            expected.push_back(sumOfSquares(one, offset, c.count, buffer));
        std::vector<float> sums(c.offsets.size(), -1.0f);
        sumsOfSquares(many, c.offsets, c.count, sums, buffer);
        EXPECT_EQ(sums, expected) << c.name;
        EXPECT_EQ(many.reads, one.reads) << c.name;
    }
}

}  // namespace
