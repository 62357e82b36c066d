// Speed of printing (not a test): PDF export and the print panel's preparation must take time in
// proportion to the document. Each benchmark runs at sizes 10x apart and reports the time per
// page or per kilobyte, which should stay flat as the document grows.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "audio/desktop/print/print.h"
#include "audio/desktop/print/print_operation.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/markup_attribute_bound.h"

namespace {

namespace fs = std::filesystem;

// About one page of US Letter: 45 short paragraphs.
constexpr int kLinesPerPage = 45;

std::string shortLines(long lines) {
    std::string html;
    for (long i = 0; i < lines; ++i) html += "<p>Line " + std::to_string(i) + " of the text</p>";
    return html;
}

// One paragraph, about 500 words to the page.
std::string oneParagraph(long pages) {
    std::string html = "<p>";
    for (long i = 0; i < pages * 500; ++i) html += "word" + std::to_string(i % 997) + " ";
    return html + "</p>";
}

// Reports the time per page, the benchmark's argument being the pages.
void perPage(benchmark::State& state) {
    state.counters["per_page"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// 10, 100 and 1,000 pages, timed by the clock.
void pageCounts(benchmark::internal::Benchmark* b) {
    b->Arg(10)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
}

// HTML of about `kilobytes` KB whose elements each carry the most attributes allowed.
std::string atTheAttributeBound(long kilobytes) {
    std::string element = "<p";
    for (std::size_t i = 0; i < foundation::kMaxMarkupAttributes; ++i) {
        element += " a" + std::to_string(i) + "='v'";
    }
    element += ">x</p>";
    std::string html;
    while (html.size() < std::size_t(kilobytes) * 1024) html += element;
    return html;
}

void exportPages(benchmark::State& state, std::string (*make)(long), long units) {
    const std::string html = make(units);
    const fs::path file = fs::temp_directory_path() / ("print_bench_" + std::to_string(::getpid()));
    for (auto _ : state) {
        if (!tessel::print::exportPDF(html, "Bench", file.string())) state.SkipWithError("export");
    }
    fs::remove(file);
    state.counters["pages"] = double(state.range(0));
    perPage(state);
}

void BM_ExportShortLines(benchmark::State& state) {
    exportPages(state, shortLines, state.range(0) * kLinesPerPage);
}
BENCHMARK(BM_ExportShortLines)->Apply(pageCounts);

void BM_ExportOneParagraph(benchmark::State& state) {
    exportPages(state, oneParagraph, state.range(0));
}
BENCHMARK(BM_ExportOneParagraph)->Apply(pageCounts);

// The print panel's preparation: the HTML read and laid out in the view (no panel shown).
void BM_PrintOperation(benchmark::State& state) {
    const std::string html = shortLines(state.range(0) * kLinesPerPage);
    for (auto _ : state) {
        // On the main queue, as the panel's preparation runs.
        foundation::DispatchQueue::main().sync(
            [&] { benchmark::DoNotOptimize(tessel::print::printOperation(html, "Bench")); });
    }
    perPage(state);
}
BENCHMARK(BM_PrintOperation)->Apply(pageCounts);

// The attribute bound's check over elements that each carry the most attributes allowed: the
// worst input for the check and for libxml2's own comparisons after it.
void BM_AttributeBound(benchmark::State& state) {
    const std::string html = atTheAttributeBound(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(foundation::withinAttributeBound(html));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(html.size()));
}
BENCHMARK(BM_AttributeBound)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Reading such HTML whole: the check and libxml2's parse.
void BM_ReadHtmlAtTheAttributeBound(benchmark::State& state) {
    const std::string html = atTheAttributeBound(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            appkit::NSTextStorage::initWithHTML(html, appkit::NSUTF8StringEncoding));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(html.size()));
}
BENCHMARK(BM_ReadHtmlAtTheAttributeBound)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
