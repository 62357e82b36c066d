// Speed of a scan with names, reported per KB of UTF-16 text, on four kinds of text at two
// sizes 10x apart (a scan must stay linear in its input, so the per-KB time of both sizes should
// agree):
// - prose: mixed English and Portuguese sentences holding phone numbers, addresses and names;
// - digits: "1 " over and over, the text on which every character but the spaces can start a
//   phone-number candidate;
// - figures: a table of varied numbers (counts, amounts, codes, dates, phone-like groups), on
//   which hardly two phone-number candidates are alike;
// - digit run and digit groups: random digits, without separators and in groups of four;
// - addresses: one address line after another, in both languages;
// - capitalised run: names and capitalised words with no stop between them, one run of name
//   words as long as the text (a title-case headline without end);
// - capitals: names and words in capitals, as court documents and forms write them;
// - one character over and over: punctuation ('.', '(', '+'), no-break spaces, NULs, lone
//   surrogates and, to compare, letters; each of the others is a token of its own;
// and the peak memory of one scan, in bytes a character, measured in a process of its own (at
// 10 KB it is mostly what every scan makes whatever its text, its break iterators: some 250 KB).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "audio/desktop/detection/c_interface.h"
#include "tools/process_cost/process_cost.h"

namespace {

constexpr std::size_t kKilobyte = 1024;

// Paragraphs repeated until the text holds `bytes` of UTF-16 (two bytes a unit, as the JVM
// passes it).
std::u16string repeated(std::initializer_list<std::u16string_view> paragraphs, std::size_t bytes) {
    std::u16string out;
    while (out.size() * 2 < bytes) {
        for (std::u16string_view paragraph : paragraphs) out += paragraph;
    }
    out.resize(bytes / 2);
    return out;
}

std::u16string prose(std::size_t bytes) {
    return repeated(
        {u"Yesterday I met Sarah Connor at the station; she lives at 221B Baker Street and her "
         u"number is +44 20 7946 0958. The invoice of 12/05/2023 costs $1,234.56.\n",
         u"Conversei com a Maria da Silva, que mora na Rua Augusta, 1500, apto 42 - Consolação, "
         u"São Paulo - SP, 01304-001. Ligue para +55 11 98765-4321 amanhã às 10:30.\n",
         u"The quarterly report was discussed at length, and nobody objected to the figures that "
         u"were presented, although several questions about the timeline remained open.\n"},
        bytes);
}

std::u16string digits(std::size_t bytes) {
    return repeated({u"1 "}, bytes);
}

std::u16string figures(std::size_t bytes) {
    std::u16string out;
    std::uint32_t seed = 2024;
    auto number = [&seed](int digits) {
        std::u16string n;
        for (int i = 0; i < digits; ++i) {
            seed = seed * 1664525u + 1013904223u;
            n += char16_t(u'0' + (seed >> 16) % 10);
        }
        return n;
    };
    while (out.size() * 2 < bytes) {
        out += number(4) + u" " + number(3) + u" " + number(5) + u" " + number(3) + u"." +
               number(2) + u" " + number(2) + u" 2024-" + number(2) + u"-" + number(2) + u" (" +
               number(3) + u") " + number(3) + u"-" + number(4) + u" " + number(8) + u"\n";
    }
    out.resize(bytes / 2);
    return out;
}

// Random digits, without separators (a dump of a long number) and one digit group after another.
std::u16string randomDigits(std::size_t bytes, std::size_t groupEvery) {
    std::u16string out;
    std::uint32_t seed = 7;
    while (out.size() * 2 < bytes) {
        seed = seed * 1664525u + 1013904223u;
        out += char16_t(u'0' + (seed >> 16) % 10);
        if (groupEvery != 0 && out.size() % (groupEvery + 1) == groupEvery) out += u' ';
    }
    out.resize(bytes / 2);
    return out;
}
std::u16string digitRun(std::size_t bytes) {
    return randomDigits(bytes, 0);
}
std::u16string digitGroups(std::size_t bytes) {
    return randomDigits(bytes, 4);
}

std::u16string addresses(std::size_t bytes) {
    return repeated({u"1600 Pennsylvania Avenue NW, Washington, DC 20500\n",
                     u"500 W 2nd St, Suite 300, Austin, TX 78701\n",
                     u"Rua Augusta, 1500, apto 42 - Consolação, São Paulo - SP, 01304-001\n",
                     u"Rua Garrett 120, 1200-205 Lisboa\n"},
                    bytes);
}

std::u16string capitalisedRun(std::size_t bytes) {
    return repeated({u"John Smith Apple Maria da Silva Costa Green "}, bytes);
}

std::u16string capitals(std::size_t bytes) {
    return repeated(
        {u"RELATOR: MARIA MENDES DA ROCHA ACO 1062 JOHN MORRISON GREEN APPLE TRIBUNAL "}, bytes);
}

char* scanOf(const std::u16string& units) {
    return nb_detect_scan(reinterpret_cast<const uint16_t*>(units.data()), int32_t(units.size()),
                          1);
}

// The peak memory of one scan of the text, in bytes a UTF-16 unit, after a first scan has loaded
// what a process loads once (ICU's rules, the phone-number metadata).
double bytesPerCharacter(const std::u16string& units) {
    const auto cost = tessel::testing::costInChild(
        [&] {
            char* json = scanOf(units);
            const bool scanned = json != nullptr;
            nb_detect_free(json);
            return scanned;
        },
        std::chrono::seconds(600), [] { nb_detect_free(scanOf(prose(4 * kKilobyte))); });
    return cost.finished && cost.answer ? double(cost.peakGrowthKb) * 1024 / double(units.size())
                                        : -1;
}

void scanText(benchmark::State& state, const std::u16string& units) {
    state.counters["bytes_per_char"] = bytesPerCharacter(units);
    // What a process does once (the word and name sets made on first use) is not timed.
    nb_detect_free(scanOf(prose(4 * kKilobyte)));
    for (auto _ : state) {
        char* json = scanOf(units);
        benchmark::DoNotOptimize(json);
        nb_detect_free(json);
    }
    const double kilobytes = double(units.size() * 2) / double(kKilobyte);
    state.counters["KB_text"] = kilobytes;
    // Time per KB: the inverse of this rate.
    state.counters["KB"] = benchmark::Counter(
        kilobytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void scan(benchmark::State& state, std::u16string (*make)(std::size_t)) {
    scanText(state, make(std::size_t(state.range(0)) * kKilobyte));
}

// The characters of BM_ScanRepeated, by its first argument.
constexpr char16_t kRepeated[] = {u'.', u'(', u'+', 0xA0, 0, 0xD800, u'a'};

void BM_ScanRepeated(benchmark::State& state) {
    const std::size_t bytes = std::size_t(state.range(1)) * kKilobyte;
    scanText(state, std::u16string(bytes / 2, kRepeated[state.range(0)]));
}

void BM_ScanProse(benchmark::State& state) {
    scan(state, prose);
}
void BM_ScanDigits(benchmark::State& state) {
    scan(state, digits);
}
void BM_ScanFigures(benchmark::State& state) {
    scan(state, figures);
}
void BM_ScanDigitRun(benchmark::State& state) {
    scan(state, digitRun);
}
void BM_ScanDigitGroups(benchmark::State& state) {
    scan(state, digitGroups);
}
void BM_ScanAddresses(benchmark::State& state) {
    scan(state, addresses);
}
void BM_ScanCapitalisedRun(benchmark::State& state) {
    scan(state, capitalisedRun);
}
void BM_ScanCapitals(benchmark::State& state) {
    scan(state, capitals);
}
// Sizes in KB.
BENCHMARK(BM_ScanProse)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1024)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// 10 KB and 10 MB of each repeated character.
BENCHMARK(BM_ScanRepeated)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {10, 10240}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ScanDigits)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFigures)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDigitRun)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDigitGroups)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAddresses)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanCapitalisedRun)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanCapitals)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
