// Speed of printing (not a test): PDF export and the print panel's preparation must take time in
// proportion to the document. Each benchmark runs at sizes 10x apart and reports the time per
// page or per kilobyte, which should stay flat as the document grows.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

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
    {"selects whose options and rules end what they hold",
     [](long kb) {
         return repeated(
             "<div>a<select><option>x<option>y<hr><optgroup><option>z<p>w</select></div>", kb);
     }},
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

// A table of `megabytes` MB whose cells leave out their optional end tags, as generated pages
// often do: the densest markup real pages are made of (html_parser.h's bound).
std::string denseTable(long megabytes) {
    std::string html = "<table>";
    for (long row = 0; html.size() < std::size_t(megabytes) * 1000 * 1000; ++row) {
        html += "<tr><td>r" + std::to_string(row) + "<td>x";
    }
    return html + "</table>";
}

// Exports a dense table in a process of its own (this program again, with --export-dense-table),
// and reports the process's peak memory: the goal is a 10 MB table printed whole under 1 GB.
void BM_ExportDenseTableMemory(benchmark::State& state) {
    rusage usage{};
    int status = -1;
    for (auto _ : state) {
        const std::string size = std::to_string(state.range(0));
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/proc/self/exe", "audio_print_bench", "--export-dense-table", size.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::wait4(child, &status, 0, &usage);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("export");
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024;
    state.counters["peak_bytes_per_input_byte"] =
        double(usage.ru_maxrss) * 1024 / (double(state.range(0)) * 1000 * 1000);
}
BENCHMARK(BM_ExportDenseTableMemory)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

// The child of BM_ExportDenseTableMemory: 0 when the whole table was printed.
int exportDenseTable(long megabytes) {
    const fs::path file = fs::temp_directory_path() / ("print_bench_" + std::to_string(::getpid()));
    const bool written = tessel::print::exportPDF(denseTable(megabytes), "Bench", file.string());
    fs::remove(file);
    return written ? 0 : 1;
}

// Text of `kilobytes` KB: one word with no break point in it, or paragraphs of ordinary words.
// Breaking the word at the page's width must cost what laying out the paragraphs costs.
struct Text {
    const char* name;
    std::string (*make)(long kilobytes);
};
const Text kTexts[] = {
    {"one word",
     [](long kb) { return "<p>" + repeated("abcdefghijklmnopqrstuvwxyz", kb) + "</p>"; }},
    {"paragraphs", [](long kb) { return repeated("<p>" + oneParagraph(1).substr(3, 1000), kb); }},
};

// Exports a text in a process of its own (this program again, with --export-text), and reports
// its time and the process's peak memory.
void BM_ExportTextMemory(benchmark::State& state) {
    rusage usage{};
    int status = -1;
    for (auto _ : state) {
        const std::string text = std::to_string(state.range(0));
        const std::string size = std::to_string(state.range(1));
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/proc/self/exe", "audio_print_bench", "--export-text", text.c_str(),
                    size.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::wait4(child, &status, 0, &usage);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("export");
    state.SetLabel(kTexts[state.range(0)].name);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024;
    state.counters["per_MB"] = benchmark::Counter(
        double(state.range(1)) / 1024,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExportTextMemory)
    ->ArgsProduct({{0, 1}, {200, 2000}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The child of BM_ExportTextMemory: 0 when the text was printed.
int exportText(long text, long kilobytes) {
    if (text < 0 || text >= long(std::size(kTexts))) return 2;
    const fs::path file = fs::temp_directory_path() / ("print_bench_" + std::to_string(::getpid()));
    const bool written =
        tessel::print::exportPDF(kTexts[text].make(kilobytes), "Bench", file.string());
    fs::remove(file);
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--export-dense-table") {
        std::exit(exportDenseTable(std::atol(argv[2])));
    }
    if (argc == 4 && std::string_view(argv[1]) == "--export-text") {
        std::exit(exportText(std::atol(argv[2]), std::atol(argv[3])));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
