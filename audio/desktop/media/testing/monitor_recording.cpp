#include "audio/desktop/media/testing/monitor_recording.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace tessel::media::testing {

namespace {
// A block whose tone power is below this (for a sine of amplitude a, a^2 / 4) is silence.
constexpr double kSilentPower = 1e-4;
// The dominant tone holds at least this share of the tones' power.
constexpr double kDominantShare = 0.8;

// The power of the frequency in the samples (Goertzel's algorithm), normalised so that a sine
// of amplitude a gives about a^2 / 4.
double power(const float* samples, std::size_t count, double frequency) {
    const double coefficient =
        2 * std::cos(2 * std::numbers::pi * frequency / MonitorRecording::kRate);
    double previous = 0;
    double beforePrevious = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double next = samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = next;
    }
    const double magnitude = previous * previous + beforePrevious * beforePrevious -
                             coefficient * previous * beforePrevious;
    return magnitude / (double(count) * double(count));
}
}  // namespace

MonitorRecording::MonitorRecording(const std::string& server, const std::string& sink) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(sizeof(float) * kRate / 50);  // 20 ms a read
    int error = 0;
    pa_simple* stream =
        pa_simple_new(server.c_str(), "Tessel test", PA_STREAM_RECORD, (sink + ".monitor").c_str(),
                      "monitor", &spec, nullptr, &attr, &error);
    if (stream == nullptr) {
        throw std::runtime_error(std::string("cannot record the monitor: ") + pa_strerror(error));
    }
    thread_ = std::thread([this, stream] { run(stream); });
}

MonitorRecording::~MonitorRecording() {
    stopping_ = true;
    thread_.join();
}

void MonitorRecording::run(void* handle) {
    auto* stream = static_cast<pa_simple*>(handle);
    std::vector<float> chunk(kRate / 50);
    // Each read waits for 20 ms of sound, which the sink makes in real time.
    while (!stopping_) {
        int error = 0;
        if (pa_simple_read(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) {
            broken_ = true;
            break;
        }
        MutexLock lock(mutex_);
        samples_.insert(samples_.end(), chunk.begin(), chunk.end());
    }
    pa_simple_free(stream);
}

std::size_t MonitorRecording::size() const {
    MutexLock lock(mutex_);
    return samples_.size();
}

std::vector<float> MonitorRecording::samples() const {
    MutexLock lock(mutex_);
    return samples_;
}

std::vector<int> MonitorRecording::tones(const std::vector<float>& samples, std::size_t from,
                                         const std::vector<double>& frequencies) {
    std::vector<int> found;
    for (std::size_t start = from; start + kBlock <= samples.size(); start += kBlock) {
        std::vector<double> powers;
        double total = 0;
        for (double frequency : frequencies) {
            powers.push_back(power(samples.data() + start, kBlock, frequency));
            total += powers.back();
        }
        int tone = -1;
        for (std::size_t i = 0; i < powers.size(); ++i) {
            if (powers[i] > kSilentPower && powers[i] >= kDominantShare * total) tone = int(i);
        }
        found.push_back(tone);
    }
    return found;
}

}  // namespace tessel::media::testing
