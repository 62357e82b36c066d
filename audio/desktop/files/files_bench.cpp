// Speed and memory of document and image text (not a test): the document reader on its largest
// fixture and on made documents from 10 KB to 2 MB, ordinary ones and ones of one-character runs
// under a long modifier list, reported per KB (flat when reading is linear); recognition of a
// one-page image; the peak memory of recognising one image; the BMP decoder's run-length path
// at two sizes 10x apart; and the time and peak memory of decoding small files that ask for much
// work, beside an ordinary photo.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "audio/desktop/files/files.h"
#include "platform/appkit_text/testing/doc_writer.h"
#include "platform/imageio/image_source.h"
#include "platform/imageio/testing/bmp_writer.h"
#include "platform/imageio/testing/bombs.h"
#include "platform/imageio/testing/heif_writer.h"
#include "tools/process_cost/process_cost.h"

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TESSEL_FILES_TESTDATA) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::uint8_t* bytesOf(const std::string& bytes) {
    return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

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

// Time per KB is the reciprocal of the reported rate (bytes per second).
void readMade(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        auto text = tessel::files::documentText(bytesOf(bytes), std::int32_t(bytes.size()));
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["KB"] = double(bytes.size()) / 1024;
}

void DocumentReader(benchmark::State& state) {
    readMade(state, fixture("long.doc"));
}
BENCHMARK(DocumentReader)->Unit(benchmark::kMillisecond);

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
        auto text = tessel::files::recognizeImageText(bytesOf(bytes), std::int32_t(bytes.size()));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(RecognizeOnePage)->Unit(benchmark::kSecond)->Iterations(3);

// The growth of the resident set at its peak while one image is recognised, in a child process
// of its own: its maximum resident set at the end less the one it had when it began (what it
// shares with this process). Reported as peak_MB, with the image's decoded size in megapixels.
void PeakMemoryOfRecognition(benchmark::State& state, const char* name) {
    std::string bytes = fixture(name);
    double peakMegabytes = 0;
    for (auto _ : state) {
        const auto cost = tessel::testing::costInChild([&] {
            return tessel::files::recognizeImageText(bytesOf(bytes), std::int32_t(bytes.size()))
                .has_value();
        });
        if (!cost.finished || !cost.answer) {
            state.SkipWithError("recognition failed");
            return;
        }
        peakMegabytes = double(cost.peakGrowthKb) / 1024;
    }
    auto source = imageio::ImageSource::createWithData(bytesOf(bytes), bytes.size());
    auto image = source->createImageAtIndex(0);
    state.counters["peak_MB"] = peakMegabytes;
    state.counters["Mpixels"] = double(image->width()) * image->height() / 1e6;
}
// A blank page just under the pixel bound, 19 KB as a file.
BENCHMARK_CAPTURE(PeakMemoryOfRecognition, blank_7000x7000_png, "blank_7000.png")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(PeakMemoryOfRecognition, page_png, "page.png")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(PeakMemoryOfRecognition, orientation6_heic, "orientation6.heic")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(PeakMemoryOfRecognition, orientation6_tiff, "orientation6.tiff")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// An 8-bit run-length encoded BMP of `rows` rows of 1000 pixels, each row short runs of
// alternating colours: the decoder's work grows with the rows (compare the rate across sizes).
std::string runLengthBmp(int rows) {
    std::string pixels;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < 1000; x += 10) pixels += {char(10), char(x / 10 % 2)};
        pixels += {char(0), char(0)};
    }
    pixels += {char(0), char(1)};
    imageio::testing::Bmp bmp;
    bmp.width = 1000;
    bmp.height = rows;
    bmp.compression = 1;  // RLE8
    bmp.palette = {0x000000, 0xFFFFFF};
    bmp.pixels = pixels;
    return bmp.bytes();
}

void DecodeRunLengthBmp(benchmark::State& state) {
    std::string bytes = runLengthBmp(int(state.range(0)));
    for (auto _ : state) {
        auto source = imageio::ImageSource::createWithData(bytesOf(bytes), bytes.size());
        auto image = source->createImageAtIndex(0);
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["KB"] = double(bytes.size()) / 1024;
}
BENCHMARK(DecodeRunLengthBmp)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// Opening and decoding a file (refused or read), its time per decode and, measured once in a
// child process, its peak memory; the file's size in KB beside them.
void DecodeImage(benchmark::State& state, const std::function<std::string()>& make) {
    const std::string bytes = make();
    auto decode = [&] {
        auto source = imageio::ImageSource::createWithData(bytesOf(bytes), bytes.size());
        if (source == nullptr) return false;
        source->copyPropertiesAtIndex(0);
        return source->createImageAtIndex(0) != nullptr;
    };
    bool read = false;
    for (auto _ : state) read = decode();
    const auto cost = tessel::testing::costInChild(decode);
    state.counters["KB"] = double(bytes.size()) / 1024;
    state.counters["peak_MB"] = double(cost.peakGrowthKb) / 1024;
    state.counters["read"] = read ? 1 : 0;
}
// 990 compressed text chunks that inflate to 7 MB each, in a 7 MB PNG.
BENCHMARK_CAPTURE(DecodeImage, png_990_ztxt_of_7_mb, [] {
    return imageio::testing::pngWithCompressedText(fixture("word.png"), 990, 7 << 20);
})->Unit(benchmark::kMillisecond);
// Grids of 64 x 32 tiles of a few dozen bytes: 16,384 (refused), and 1,024 (the most read).
BENCHMARK_CAPTURE(DecodeImage, avif_grid_of_16384_tiles, [] {
    return imageio::testing::avifGridOfFlatTiles(128, 128, 64, 32);
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeImage, avif_grid_of_1024_tiles, [] {
    return imageio::testing::avifGridOfFlatTiles(32, 32, 64, 32);
})->Unit(benchmark::kMillisecond);
// An ordinary photo's stand-in: 12 megapixels of smooth colour, AV1 coded by libheif's encoder
// (some seconds to make).
BENCHMARK_CAPTURE(DecodeImage, avif_photo_12_mp, [] {
    imageio::testing::HeifPicture photo;
    photo.width = 4032;
    photo.height = 3024;
    photo.avif = true;
    photo.colour = [](int x, int y) {
        return imageio::testing::Rgb{std::uint8_t(x / 16), std::uint8_t(y / 12),
                                     std::uint8_t((x + y) / 28)};
    };
    return imageio::testing::writeHeif(photo);
})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
