// Samples per second through a capture queue: one push of a callback's buffer and one read of
// it, the work the audio thread and the JVM's reader share per buffer.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/capture/chunk_queue.h"

namespace tessel::capture {
namespace {

void PushThenPop(benchmark::State& state) {
    const auto size = std::size_t(state.range(0));
    ChunkQueue queue = ChunkQueue::forCapture();
    std::vector<float> out(size);
    std::uint64_t end = 0;
    for (auto _ : state) {
        queue.push(std::vector<float>(size, 0.25f), 1'000'000);
        benchmark::DoNotOptimize(queue.pop(out.data(), std::int64_t(size), &end));
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(size));
}
BENCHMARK(PushThenPop)->Arg(480)->Arg(960)->Arg(4096);

// A reader that lags: the queue stays full, so every push also drops an old chunk.
void PushIntoAFullQueue(benchmark::State& state) {
    const auto size = std::size_t(state.range(0));
    ChunkQueue queue = ChunkQueue::forCapture();
    while (queue.dropped() == 0) queue.push(std::vector<float>(size), 0);
    for (auto _ : state) queue.push(std::vector<float>(size, 0.25f), 1'000'000);
    state.SetItemsProcessed(state.iterations() * std::int64_t(size));
}
BENCHMARK(PushIntoAFullQueue)->Arg(480);

}  // namespace
}  // namespace tessel::capture

BENCHMARK_MAIN();
