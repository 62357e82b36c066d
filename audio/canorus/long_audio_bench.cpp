// Long audio on the toy models: ten minutes with one worker against four (the speed-up, with
// the machine's core count), measured apart and alternating, and the peak memory of
// transcribing one hour.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "audio/canorus/asr_manager.h"
#include "audio/canorus/testing/test_support.h"
#include "platform/foundation/tasks.h"
#include "tools/toy_models/tone_language.h"

namespace {

using namespace tessel::canorus;
using tessel::toymodels::Note;

// Words of one to three tones every few frames, filling `frames` frames.
std::vector<float> toneAudio(std::int64_t frames) {
    const auto& tones = tessel::toymodels::tones();
    std::vector<Note> notes;
    std::int64_t at = 2;
    for (std::size_t k = 0; at + 12 < frames; ++k) {
        notes.push_back({tones[k % 15].tokenId, at, 1});
        notes.push_back({tones[15 + (k * 7) % 15].tokenId, at + 2, 2});
        at += 8;
    }
    return tessel::toymodels::render(notes, frames * 1280);
}

struct Fixture {
    testsupport::ScratchFolder scratch;
    AsrModels models = AsrModels::loadLocal(scratch.modelSet("bench"));
    std::vector<float> tenMinutes = toneAudio(7500);
};

Fixture& fixture() {
    static Fixture* instance = new Fixture;
    return *instance;
}

ASRConfig withWorkers(std::int64_t workers) {
    ASRConfig d = ASRConfig::defaultConfig();
    return ASRConfig(d.sampleRate, d.tdtConfig, d.encoderHiddenSize, workers, d.streamingEnabled,
                     d.streamingThreshold, d.melChunkContextOverride, d.dualDecodeArbitration,
                     d.seamGapRepair, d.seamGapRepairMinGapSeconds);
}

void BM_TenMinutes(benchmark::State& state) {
    Fixture& f = fixture();
    AsrManager manager(withWorkers(state.range(0)), f.models);
    for (auto _ : state) {
        TdtDecoderState decoderState = TdtDecoderState::make(2);
        benchmark::DoNotOptimize(manager.transcribe(f.tenMinutes, decoderState));
    }
    state.counters["cores"] = double(std::thread::hardware_concurrency());
    foundation::waitForDetached();
}
BENCHMARK(BM_TenMinutes)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The speed-up itself: each iteration transcribes the ten minutes on one worker and on four, in
// alternating order, so that both see the same machine; the counters give the mean time of each
// and their ratio. Runs apart, as above, catch the machine in different moods: on a shared host
// the one-worker time alone moves by a tenth from one minute to the next.
void BM_TenMinutesSpeedUp(benchmark::State& state) {
    Fixture& f = fixture();
    AsrManager one(withWorkers(1), f.models);
    AsrManager four(withWorkers(4), f.models);
    const auto timed = [&](AsrManager& manager) {
        const auto start = std::chrono::steady_clock::now();
        TdtDecoderState decoderState = TdtDecoderState::make(2);
        benchmark::DoNotOptimize(manager.transcribe(f.tenMinutes, decoderState));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double oneWorker = 0, fourWorkers = 0;
    bool oneFirst = true;
    for (auto _ : state) {
        double a = 0, b = 0;
        if (oneFirst) {
            a = timed(one);
            b = timed(four);
        } else {
            b = timed(four);
            a = timed(one);
        }
        oneWorker += a;
        fourWorkers += b;
        state.SetIterationTime(a + b);
        oneFirst = !oneFirst;
    }
    const double runs = double(state.iterations());
    state.counters["oneWorker_ms"] = 1000 * oneWorker / runs;
    state.counters["fourWorkers_ms"] = 1000 * fourWorkers / runs;
    state.counters["speedUp"] = oneWorker / fourWorkers;
    state.counters["cores"] = double(std::thread::hardware_concurrency());
    foundation::waitForDetached();
}
BENCHMARK(BM_TenMinutesSpeedUp)->Iterations(12)->Unit(benchmark::kMillisecond)->UseManualTime();

// The process's peak resident memory after transcribing one hour (the input itself is
// 230 MB of samples).
void BM_OneHourPeakMemory(benchmark::State& state) {
    Fixture& f = fixture();
    const std::vector<float> hour = toneAudio(45000);
    AsrManager manager(ASRConfig::defaultConfig(), f.models);
    for (auto _ : state) {
        TdtDecoderState decoderState = TdtDecoderState::make(2);
        benchmark::DoNotOptimize(manager.transcribe(hour, decoderState));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["inputMB"] = double(hour.size() * sizeof(float)) / 1e6;
    foundation::waitForDetached();
}
BENCHMARK(BM_OneHourPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
