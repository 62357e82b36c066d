// Speed of document and image text (not a test): the document reader on its largest fixture,
// reported per KB, and recognition of a one-page image.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "audio/desktop/files/files.h"

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TESSEL_FILES_TESTDATA) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Time per KB is the reciprocal of the reported rate (bytes per second).
void DocumentReader(benchmark::State& state) {
    std::string bytes = fixture("long.doc");
    for (auto _ : state) {
        auto text = tessel::files::documentText(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                std::int32_t(bytes.size()));
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["KB"] = double(bytes.size()) / 1024;
}
BENCHMARK(DocumentReader)->Unit(benchmark::kMillisecond);

void RecognizeOnePage(benchmark::State& state) {
    std::string bytes = fixture("page.png");
    for (auto _ : state) {
        auto text = tessel::files::recognizeImageText(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), std::int32_t(bytes.size()));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(RecognizeOnePage)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
