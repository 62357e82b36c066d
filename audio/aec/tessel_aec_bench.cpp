// The cost of a canceller frame through nb_aec_process against the same library calls made
// directly (one reverse stream, the stream delay, one forward stream, no wrapper), per 10 ms
// frame, at 16 kHz and 48 kHz. Each iteration runs one frame both ways, alternating which goes
// first, so that a busy machine slows both alike; the counters give the time of each and their
// ratio, the wrapper's overhead.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "audio/aec/c_interface.h"

namespace {

using Clock = std::chrono::steady_clock;

// One second of gated noise (bursts of 200 ms every 300 ms) as far end, and its echo, 20 ms
// late and attenuated, as near end.
struct Signal {
    std::vector<float> far, near;
    explicit Signal(int rate) : far(std::size_t(rate)), near(std::size_t(rate)) {
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        for (std::size_t i = 0; i < far.size(); ++i) {
            far[i] =
                (i % std::size_t(rate * 3 / 10)) < std::size_t(rate / 5) ? noise(random) : 0.0f;
        }
        const std::size_t delay = std::size_t(rate / 50);
        for (std::size_t i = delay; i < near.size(); ++i) near[i] = 0.5f * far[i - delay];
    }
};

// The library configured as the canceller configures it, called without the wrapper.
class Direct {
public:
    explicit Direct(int rate) : stream_(rate, 1), farOut_(rate / 100), nearOut_(rate / 100) {
        webrtc::Config config;
        config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
        apm_.reset(webrtc::AudioProcessing::Create(config));
        apm_->high_pass_filter()->Enable(true);
        apm_->echo_cancellation()->Enable(true);
    }
    int process(const float* far, float* near) {
        const float* const farIn[] = {far};
        float* const farDest[] = {farOut_.data()};
        const float* const nearIn[] = {near};
        float* const nearDest[] = {nearOut_.data()};
        int code = apm_->ProcessReverseStream(farIn, stream_, stream_, farDest);
        if (code != 0) return code;
        apm_->set_stream_delay_ms(0);
        code = apm_->ProcessStream(nearIn, stream_, stream_, nearDest);
        if (code == 0) std::copy(nearOut_.begin(), nearOut_.end(), near);
        return code;
    }

private:
    std::unique_ptr<webrtc::AudioProcessing> apm_;
    const webrtc::StreamConfig stream_;
    std::vector<float> farOut_, nearOut_;
};

void aecFrame(benchmark::State& state) {
    const int rate = int(state.range(0));
    const std::size_t frame = std::size_t(rate / 100);
    const Signal signal(rate);
    const int handle = nb_aec_create(rate);
    Direct direct(rate);
    std::vector<float> nearWrapped(frame), nearDirect(frame);
    std::chrono::duration<double> wrapped{0}, plain{0};
    std::size_t at = 0;
    bool wrappedFirst = true;
    for (auto _ : state) {
        std::copy_n(&signal.near[at], frame, nearWrapped.data());
        std::copy_n(&signal.near[at], frame, nearDirect.data());
        auto runWrapped = [&] {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(
                nb_aec_process(handle, &signal.far[at], nearWrapped.data(), int(frame)));
            benchmark::ClobberMemory();
            wrapped += Clock::now() - start;
        };
        auto runDirect = [&] {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(direct.process(&signal.far[at], nearDirect.data()));
            benchmark::ClobberMemory();
            plain += Clock::now() - start;
        };
        if (wrappedFirst) {
            runWrapped();
            runDirect();
        } else {
            runDirect();
            runWrapped();
        }
        wrappedFirst = !wrappedFirst;
        at = (at + frame) % (signal.far.size() - frame + 1);
    }
    nb_aec_destroy(handle);
    const double frames = double(state.iterations());
    state.counters["nb_aec_process_us"] = wrapped.count() * 1e6 / frames;
    state.counters["library_us"] = plain.count() * 1e6 / frames;
    state.counters["ratio"] = wrapped.count() / plain.count();
}

BENCHMARK(aecFrame)->Arg(16000)->Arg(48000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
