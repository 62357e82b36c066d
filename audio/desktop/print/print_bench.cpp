// Speed of printing (not a test): PDF export and the print panel's preparation must take time in
// proportion to the document. Each benchmark runs at sizes 10x apart and reports the time per
// page or per kilobyte, which should stay flat as the document grows.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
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

// HTML of about `kilobytes` KB made of one piece again and again.
std::string repeated(const std::string& piece, long kilobytes) {
    std::string html;
    html.reserve(std::size_t(kilobytes) * 1024 + piece.size());
    while (html.size() < std::size_t(kilobytes) * 1024) html += piece;
    return html;
}

// Pages at the reader's bounds and beyond them: the scan of their tags and the parse after it
// (when the scan lets the page through) take time in proportion to the page. The pages beyond
// the bounds would cost the parser time or memory growing with the square of their size.
struct Shape {
    const char* name;
    std::string (*make)(long kilobytes);
};
const Shape kShapes[] = {
    {"attributes at the bound", atTheAttributeBound},
    {"paragraphs leaving a span open", [](long kb) { return repeated("<p>text <span>more", kb); }},
    {"divs nested without end", [](long kb) { return repeated("<div>", kb); }},
    {"list items the end tags cannot close", [](long kb) { return repeated("<li><ul></li>", kb); }},
    {"links around blocks", [](long kb) { return repeated("<a>x<div>y", kb); }},
    {"bold elements reopened in each paragraph",
     [](long kb) {
         std::string html;
         for (int i = 0; html.size() < std::size_t(kb) * 512; ++i) {
             html += "<p><b id=" + std::to_string(i) + ">";
         }
         return html + repeated("<p>x", kb / 2);
     }},
};

void BM_ReadHtml(benchmark::State& state) {
    const Shape& shape = kShapes[state.range(0)];
    const std::string html = shape.make(state.range(1));
    bool read = false;
    for (auto _ : state) {
        read = appkit::NSTextStorage::initWithHTML(html, appkit::NSUTF8StringEncoding).has_value();
    }
    state.SetLabel(std::string(shape.name) + (read ? ": read" : ": refused"));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(html.size()));
}
BENCHMARK(BM_ReadHtml)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kShapes) - 1, 1), {100, 1000, 10000}})
    ->Unit(benchmark::kMillisecond);

// The memory of an export of many short preformatted lines: its peak, for each line, should not
// grow with the lines. Run each size in a process of its own (--benchmark_filter) for its peak.
void BM_ExportPreformattedLinesMemory(benchmark::State& state) {
    std::string html = "<pre>";
    for (long i = 0; i < state.range(0); ++i) html += "x\n";
    html += "</pre>";
    const fs::path file = fs::temp_directory_path() / ("print_bench_" + std::to_string(::getpid()));
    for (auto _ : state) {
        if (!tessel::print::exportPDF(html, "Bench", file.string())) state.SkipWithError("export");
    }
    fs::remove(file);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024;
    state.counters["peak_bytes_per_line"] = double(usage.ru_maxrss) * 1024 / double(state.range(0));
}
BENCHMARK(BM_ExportPreformattedLinesMemory)
    ->Arg(200000)
    ->Arg(2000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
