// The cost of a canceller frame through nb_aec_process against the same library calls made
// directly (one reverse stream, the stream delay, one forward stream, no wrapper), per 10 ms
// frame, at 16 kHz and 48 kHz. The ratio of the two is the wrapper's overhead.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "audio/aec/tessel_aec.h"

namespace {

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

void nbAecProcess(benchmark::State& state) {
    const int rate = int(state.range(0));
    const std::size_t frame = std::size_t(rate / 100);
    const Signal signal(rate);
    const int handle = nb_aec_create(rate);
    std::vector<float> near(frame);
    std::size_t at = 0;
    for (auto _ : state) {
        std::copy_n(&signal.near[at], frame, near.data());
        benchmark::DoNotOptimize(nb_aec_process(handle, &signal.far[at], near.data(), int(frame)));
        benchmark::ClobberMemory();
        at = (at + frame) % (signal.far.size() - frame + 1);
    }
    nb_aec_destroy(handle);
}

void libraryDirect(benchmark::State& state) {
    const int rate = int(state.range(0));
    const std::size_t frame = std::size_t(rate / 100);
    const Signal signal(rate);
    webrtc::Config config;
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    apm->high_pass_filter()->Enable(true);
    apm->echo_cancellation()->Enable(true);
    const webrtc::StreamConfig stream(rate, 1);
    std::vector<float> near(frame), farOut(frame), nearOut(frame);
    std::size_t at = 0;
    for (auto _ : state) {
        std::copy_n(&signal.near[at], frame, near.data());
        const float* const farIn[] = {&signal.far[at]};
        float* const farDest[] = {farOut.data()};
        const float* const nearIn[] = {near.data()};
        float* const nearDest[] = {nearOut.data()};
        benchmark::DoNotOptimize(apm->ProcessReverseStream(farIn, stream, stream, farDest));
        apm->set_stream_delay_ms(0);
        benchmark::DoNotOptimize(apm->ProcessStream(nearIn, stream, stream, nearDest));
        std::copy_n(nearOut.data(), frame, near.data());
        benchmark::ClobberMemory();
        at = (at + frame) % (signal.far.size() - frame + 1);
    }
}

BENCHMARK(nbAecProcess)->Arg(16000)->Arg(48000)->Unit(benchmark::kMicrosecond);
BENCHMARK(libraryDirect)->Arg(16000)->Arg(48000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
