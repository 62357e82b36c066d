// Speed of a scan with names over a text of about 100 KB of mixed English and Portuguese prose
// holding phone numbers, addresses and names, reported per KB of UTF-16 text.
#include <benchmark/benchmark.h>

#include <string>

#include "audio/desktop/detection/c_interface.h"

namespace {

// About 100 KB of UTF-16 text (2 bytes a unit), as the JVM passes it.
constexpr std::size_t kTextBytes = 100 * 1024;

std::u16string text() {
    const std::u16string paragraphs[] = {
        u"Yesterday I met Sarah Connor at the station; she lives at 221B Baker Street and her "
        u"number is +44 20 7946 0958. The invoice of 12/05/2023 costs $1,234.56.\n",
        u"Conversei com a Maria da Silva, que mora na Rua Augusta, 1500, apto 42 - Consolação, "
        u"São Paulo - SP, 01304-001. Ligue para +55 11 98765-4321 amanhã às 10:30.\n",
        u"The quarterly report was discussed at length, and nobody objected to the figures that "
        u"were presented, although several questions about the timeline remained open.\n",
    };
    std::u16string out;
    for (std::size_t i = 0; out.size() * 2 < kTextBytes; ++i) out += paragraphs[i % 3];
    return out;
}

void BM_ScanWithNames(benchmark::State& state) {
    const std::u16string units = text();
    for (auto _ : state) {
        char* json = nb_detect_scan(reinterpret_cast<const uint16_t*>(units.data()),
                                    int32_t(units.size()), 1);
        benchmark::DoNotOptimize(json);
        nb_detect_free(json);
    }
    const double kilobytes = double(units.size() * 2) / 1024.0;
    // Time per KB: the inverse of this rate.
    state.counters["KB"] = benchmark::Counter(
        kilobytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScanWithNames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
