// Speed of document and image text (not a test): the document reader on its largest fixture and
// on made documents from 10 KB to 2 MB, ordinary ones and ones of one-character runs under a long
// modifier list, reported per KB (flat when reading is linear); recognition of a one-page image.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "audio/desktop/files/files.h"
#include "platform/appkit_text/testing/doc_writer.h"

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

using appkit::testing::DocumentParts;
const std::string kWhite = {'\x70', '\x68', '\xFF', '\xFF', '\xFF', '\x00'};  // sprmCCv
const std::string kRed = {'\x42', '\x2A', '\x06'};                            // sprmCIco
const std::string kOnePoint = {'\x43', '\x4A', '\x02', '\x00'};               // sprmCHps

void addText(DocumentParts& parts, std::string_view text, const std::string& grpprl) {
    for (char c : text) parts.text += char16_t(c);
    parts.runs.push_back({text.size(), grpprl});
}

// Paragraphs of a sentence with a white run, every third of a white paragraph style, with a
// character style on some words; about `bytes` long.
std::string ordinaryDocument(std::size_t bytes) {
    DocumentParts parts;
    parts.styles = {
        {1, 0x0FFF, {'\x43', '\x4A', '\x18', '\x00'}}, {1, 0, kWhite}, {2, 0x0FFF, kRed}};
    const std::string styled = {'\x30', '\x4A', '\x02', '\x00'};  // sprmCIstd 2
    // About 250 bytes of text and properties per paragraph.
    for (std::size_t i = 0; i < bytes / 250; ++i) {
        std::size_t start = parts.text.size();
        addText(parts, "Paragraph " + std::to_string(i) + " of the document, with words ", "");
        addText(parts, "in a style", styled);
        addText(parts, " to fill a line or two. ", "");
        addText(parts, "hidden " + std::to_string(i), kWhite);
        addText(parts, " More visible words follow here.\r", "");
        parts.paragraphs.push_back({parts.text.size() - start, std::uint16_t(i % 3 == 2)});
    }
    return appkit::testing::writeDocument(parts);
}

// One-character runs, red and plain by turns, in a piece whose modifier list is a tenth of the
// document (at most what a list can hold); about `bytes` long.
std::string oneCharacterRuns(std::size_t bytes) {
    DocumentParts parts;
    std::size_t modifiers = std::min<std::size_t>(bytes / 10, 0xFFFF) / kOnePoint.size();
    for (std::size_t i = 0; i < modifiers; ++i) parts.pieceModifiers += kOnePoint;
    // Two bytes of text and about five of page per character.
    std::size_t characters = (bytes - parts.pieceModifiers.size()) / 7;
    for (std::size_t i = 0; i < characters; ++i)
        addText(parts, i % 50 == 49 ? "\r" : std::string(1, char('a' + i % 26)),
                i % 2 == 0 ? kRed : "");
    return appkit::testing::writeDocument(parts);
}

void readMade(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        auto text = tessel::files::documentText(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                std::int32_t(bytes.size()));
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["KB"] = double(bytes.size()) / 1024;
}

// The argument is the size in KB.
void OrdinaryDocument(benchmark::State& state) {
    readMade(state, ordinaryDocument(std::size_t(state.range(0)) * 1024));
}
BENCHMARK(OrdinaryDocument)->Arg(10)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void OneCharacterRuns(benchmark::State& state) {
    readMade(state, oneCharacterRuns(std::size_t(state.range(0)) * 1024));
}
BENCHMARK(OneCharacterRuns)->Arg(10)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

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
