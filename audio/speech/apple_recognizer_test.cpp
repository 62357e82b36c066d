// The system recogniser on the simulated Speech framework: opening, the audio conversion (real,
// through libsoxr) and the analyser, which hears the converted audio.

#include "audio/speech/apple_recognizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "audio/speech/apple_c_interface.h"
#include "audio/speech/c_interface.h"
#include "platform/foundation/process_info_control.h"
#include "platform/foundation/tasks.h"
#include "platform/speech/control.h"
#include "tools/toy_models/tone_language.h"

namespace tessel::speech {
namespace {

namespace sc = ::speech::control;
using ::speech::AVAudioCommonFormat;
using ::speech::AVAudioFormat;

// RS separates the records of the result text and US separates the fields within a record: the
// first record is the transcript, and each later one is a token's text, start and end in seconds,
// as the tests split it.
constexpr char RS = '\x1e';
constexpr char US = '\x1f';

// A target unlike the analyser's native 16 kHz mono float, so a converter is needed; at 48 kHz
// each input sample becomes three frames.
const AVAudioFormat stereo48k{AVAudioCommonFormat::pcmFormatInt16, 48000, 2, true};

// A negative count from nb_speech_error means the text did not fit in 4096 bytes, reported as a
// marker rather than as garbage.
std::string lastError() {
    char buffer[4096];
    const std::int32_t n = nb_speech_error(buffer, sizeof buffer);
    return n < 0 ? "<does not fit>" : std::string(buffer, std::size_t(n));
}

// The 64 KiB buffer is prefilled with '#' so that writing past the returned length would show; a
// negative count, as for an unknown handle, becomes nullopt, unlike an empty result.
std::optional<std::string> result(std::int32_t handle) {
    std::string buffer(1 << 16, '#');
    const std::int32_t n =
        nb_apple_speech_result(handle, buffer.data(), std::int32_t(buffer.size()));
    if (n < 0) return std::nullopt;
    return buffer.substr(0, std::size_t(n));
}

// Starts with one empty part, so an empty text gives one empty part and n separators give n + 1
// parts; "a", RS, "b" gives {"a", "b"}.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}

std::int32_t transcribe(std::int32_t handle, const std::vector<float>& samples) {
    return nb_apple_speech_transcribe(handle, samples.data(), std::int32_t(samples.size()));
}

class AppleRecognizerTest : public ::testing::Test {
protected:
    // Every test starts on a simulated macOS 26 with en-US and fr-FR supported but only en-US
    // installed; "english" is listed with en-US and resolves to it, as the failure cases show.
    void SetUp() override {
        foundation::control::setOperatingSystemVersion({26, 0, 0});
        sc::setSupportedLocales({{"en-US", {"english"}}, {"fr-FR", {}}});
        sc::setInstalledLocales({"en-US"});
    }
    // The reset comes before the wait, and the wait ensures no detached task from this test runs
    // on into the next one.
    void TearDown() override {
        sc::reset();
        foundation::waitForDetached();
        foundation::control::resetProcessInfo();
    }
    // Any handle below 1 counts as a failure here, and the last error goes into the failure
    // message.
    std::int32_t open() {
        const std::int32_t handle = nb_apple_speech_open("en-US");
        EXPECT_GE(handle, 1) << lastError();
        return handle;
    }
};

// "fr_FR" is accepted as fr-FR (the error names fr-FR) and fails only for not being installed,
// while "english" passes the locale checks and reaches the audio format check.
TEST_F(AppleRecognizerTest, OpenFailsWithTheTextOfEachCauseAndRegistersNothing) {
    struct Case {
        const char* name;
        std::function<void()> world;
        const char* language;
        std::string error;
    };
    const Case cases[] = {
        {"older system",
         [] {
             foundation::control::setOperatingSystemVersion({15, 6, 0});
         },
         "en-US", "Apple speech transcription requires macOS 26"},
        {"not available", [] { sc::setAvailable(false); }, "en-US",
         "speech transcription unavailable on this Mac"},
        {"not supported", [] {}, "de-DE", "unsupported language de-DE"},
        {"not installed", [] {}, "fr_FR", "language fr-FR not installed"},
        {"no audio format", [] { sc::setBestAudioFormat(std::nullopt); }, "english",
         "no audio format for en-US"},
        {"the warm-up cannot prepare its audio", [] { sc::failNextBufferCreations(1); }, "en-US",
         "could not prepare the audio"},
        {"the warm-up finds no converter",
         [] {
             // The 48 kHz stereo format forces the warm-up through a converter, so the converter
             // creation failure is actually reached.
             sc::setBestAudioFormat(stereo48k);
             sc::failNextConverterCreations(1);
         },
         "en-US", "could not convert the audio"},
        // 8000 samples at 10 GHz do not fit a buffer: refused, not wrapped around.
        {"the warm-up's output does not fit a buffer",
         [] {
             // The warm-up's 8000 samples at 1e10 Hz make 8000 × 1e10 / 16000 = 5e9 frames, more
             // than a uint32 frame count holds, so open refuses instead of allocating a
             // wrapped-around size.
             sc::setBestAudioFormat(
                 AVAudioFormat{AVAudioCommonFormat::pcmFormatFloat32, 1e10, 1, false});
         },
         "en-US", "could not convert the audio"},
        {"the warm-up's analysis fails",
         [] {
             // The third field of the script is the analysis error; a failing warm-up analysis
             // fails the whole open with that text.
             sc::scriptAnalysis({{}, std::nullopt, "Analysis failed.", std::nullopt});
         },
         "en-US", "Analysis failed."},
    };
    // Taken before the failures so that the last open can prove no failed open used up a handle:
    // it must get exactly before + 1.
    const std::int32_t before = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.world();
        EXPECT_EQ(nb_apple_speech_open(c.language), -1);
        EXPECT_EQ(lastError(), c.error);
        // Resetting and rerunning SetUp lets each case start from the standard world, whatever its
        // predecessor changed.
        sc::reset();
        SetUp();
    }
    EXPECT_EQ(open(), before + 1);
}

TEST_F(AppleRecognizerTest, AfterOpenTheResultIsEmptyAndTheConfidenceTheWarmUpsMean) {
    // The warm-up analysis gets two runs of confidence 0.25 and 0.75, so after open the confidence
    // is (0.25 + 0.75) / 2 = 0.5 while the result text stays empty.
    sc::scriptAnalysis({{{{"", 0.25, std::nullopt}}, {{"", 0.75, std::nullopt}}}, {}, {}, {}});
    const std::int32_t handle = open();
    // A one-byte buffer prefilled with '#': the return of 0 and the '\0' show that an empty result
    // still gets its terminator.
    char one[1] = {'#'};
    EXPECT_EQ(nb_apple_speech_result(handle, one, 1), 0);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(nb_apple_speech_confidence(handle), 0.5);
    // Exactly one analysis, the warm-up, of appleWarmUpSamples frames, has run by now.
    const auto analyses = sc::analyses();
    ASSERT_EQ(analyses.size(), 1u);
    EXPECT_EQ(analyses[0].frames, appleWarmUpSamples);
    // Half a second of silence at the analyser's native format: no converter, analysed as is.
    EXPECT_EQ(analyses[0].format,
              (AVAudioFormat{AVAudioCommonFormat::pcmFormatFloat32, 16000, 1, false}));
    nb_apple_speech_close(handle);
}

TEST_F(AppleRecognizerTest, ConvertedAudioKeepsTheWordsTimes) {
    sc::setBestAudioFormat(stereo48k);
    const std::int32_t handle = open();
    sc::setWords({{"Hello", 0.9}, {"world", 0.7}});
    // Two notes of the tone language: 0.24 s to 0.56 s and 0.80 s to 1.04 s.
    const std::vector<float> samples = toymodels::render({{200, 3, 4}, {411, 10, 3}});
    const std::int32_t length = transcribe(handle, samples);
    ASSERT_GT(length, 0) << lastError();
    const std::string text = *result(handle);
    EXPECT_EQ(std::size_t(length), text.size());
    // Three records: the transcript and one record per timed word.
    const auto records = split(text, RS);
    ASSERT_EQ(records.size(), 3u) << text;
    EXPECT_EQ(records[0], "Hello world");
    // The second token carries the space that joinResults put before "world".
    const std::tuple<std::string, double, double> expected[] = {{"Hello", 0.24, 0.56},
                                                                {" world", 0.80, 1.04}};
    // Token times may be off by one 10 ms analysis frame from the rendered notes.
    constexpr double analysisFrame = 0.01;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto fields = split(records[i + 1], US);
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(fields[0], std::get<0>(expected[i]));
        EXPECT_NEAR(std::stod(fields[1]), std::get<1>(expected[i]), analysisFrame) << i;
        EXPECT_NEAR(std::stod(fields[2]), std::get<2>(expected[i]), analysisFrame) << i;
    }
    // The mean of the two word confidences: (0.9 + 0.7) / 2 = 0.8.
    EXPECT_DOUBLE_EQ(nb_apple_speech_confidence(handle), 0.8);
    const sc::AnalysisRecord last = sc::analyses().back();
    EXPECT_EQ(last.format, stereo48k);
    // 48 kHz / 16 kHz gives three converted frames per input sample.
    EXPECT_EQ(last.frames, 3 * samples.size());
    // finishedThrough is in input time, samples / 16000 seconds, not in converted frames.
    EXPECT_EQ(last.finishedThrough, double(samples.size()) / 16000);
    nb_apple_speech_close(handle);
}

TEST_F(AppleRecognizerTest, ScriptedResultsAndShortInput) {
    const std::int32_t handle = open();
    // A run that starts with a space gets no further one; runs without times add text only.
    sc::scriptAnalysis({{{{"Hi", 1.0, std::pair{0.0, 0.5}}},
                         {{" there", 0.5, std::pair{0.5, 0.5}}, {" now", 0.0, std::nullopt}}},
                        {},
                        {},
                        {}});
    ASSERT_GT(transcribe(handle, std::vector<float>(100)), 0);
    EXPECT_EQ(*result(handle), std::string("Hi there now") + RS + "Hi" + US + "0.0" + US + "0.5" +
                                   RS + " there" + US + "0.5" + US + "1.0");
    EXPECT_EQ(nb_apple_speech_confidence(handle), 0.5);

    // An empty array is analysed as it is, without padding, and cancelled: no sample came.
    EXPECT_EQ(nb_apple_speech_transcribe(handle, nullptr, 0), 0);
    EXPECT_EQ(*result(handle), "");
    // The empty analysis yields no run with a confidence, so the stored mean drops to 0.
    EXPECT_EQ(nb_apple_speech_confidence(handle), 0.0);
    const sc::AnalysisRecord empty = sc::analyses().back();
    EXPECT_EQ(empty.inputs, 1u);
    EXPECT_EQ(empty.frames, 0u);
    EXPECT_TRUE(empty.cancelled);
    // A cancelled analysis has no finishedThrough.
    EXPECT_FALSE(empty.finishedThrough);
    nb_apple_speech_close(handle);
}

// The converter's output holds the whole part of (rate / 16000 × samples) frames plus 1024,
// whatever the sample format and channel count; the analyser's own format needs no converter.
TEST_F(AppleRecognizerTest, TheConversionOutputHoldsTheConvertedLengthAndItsHeadroom) {
    constexpr std::uint32_t counts[] = {0, 1, 1001};
    struct Row {
        std::int64_t rate;
        std::int64_t capacities[3];  // for the counts above
    };
    // Worked rows: 44100 Hz and 1001 samples gives 1001 × 44100 / 16000 = 2759.006, whose whole
    // part 2759 plus 1024 is 3783; 22050 Hz gives 1379.5 → 2403, and 0 samples give just the 1024
    // of headroom.
    constexpr Row rows[] = {{8000, {1024, 1024, 1524}},
                            {16000, {1024, 1025, 2025}},
                            {22050, {1024, 1025, 2403}},
                            {44100, {1024, 1026, 3783}},
                            {48000, {1024, 1027, 4027}}};
    for (const Row& row : rows) {
        for (const std::uint32_t channels : {1u, 2u}) {
            for (const auto format :
                 {AVAudioCommonFormat::pcmFormatFloat32, AVAudioCommonFormat::pcmFormatInt16}) {
                const auto target = AVAudioFormat::make(format, double(row.rate), channels, false);
                ASSERT_TRUE(target);
                const bool native = row.rate == 16000 && channels == 1 &&
                                    format == AVAudioCommonFormat::pcmFormatFloat32;
                for (std::size_t i = 0; i < std::size(counts); ++i) {
                    SCOPED_TRACE(std::to_string(row.rate) + " Hz, " + std::to_string(channels) +
                                 " channels, format " + std::to_string(int(format)) + ", " +
                                 std::to_string(counts[i]) + " samples");
                    const auto output =
                        AppleSpeech::convert(std::vector<float>(counts[i], 0.25f), *target);
                    ASSERT_TRUE(output);
                    EXPECT_EQ(output->format(), *target);
                    const std::int64_t expected =
                        native ? std::max<std::int64_t>(counts[i], 1) : row.capacities[i];
                    EXPECT_EQ(std::int64_t(output->frameCapacity()), expected);
                }
            }
        }
    }
}

TEST_F(AppleRecognizerTest, AFailedTranscriptionKeepsTheResultAndTheConfidence) {
    sc::setBestAudioFormat(stereo48k);
    const std::int32_t handle = open();
    // A successful first transcription sets the result and a confidence of 0.6, which every
    // failing case below must leave untouched.
    sc::scriptAnalysis({{{{"kept", 0.6, std::pair{0.0, 0.1}}}}, {}, {}, {}});
    ASSERT_GT(transcribe(handle, std::vector<float>(1600)), 0);
    const std::string kept = *result(handle);
    struct Case {
        const char* name;
        std::function<void()> world;
        std::string error;
        enum { notAnalysed, finished, cancelled } analysis;
    };
    // The failures before analysis add no analysis record; a failing analysis or finishing ends
    // the analysis cancelled, and a failing result sequence ends it finished.
    const Case cases[] = {
        {"no source buffer", [] { sc::failNextBufferCreations(1); }, "could not prepare the audio",
         Case::notAnalysed},
        {"no converter", [] { sc::failNextConverterCreations(1); }, "could not convert the audio",
         Case::notAnalysed},
        {"no output buffer", [] { sc::failNextBufferCreations(1, 1); },
         "could not convert the audio", Case::notAnalysed},
        {"conversion fails without an error",
         [] { sc::failNextConversion(sc::ConversionFailure{}); }, "audio conversion failed",
         Case::notAnalysed},
        {"conversion fails with its error",
         [] {
             sc::failNextConversion(sc::ConversionFailure{"The operation couldn't be completed."});
         },
         "The operation couldn't be completed.", Case::notAnalysed},
        {"analysis fails",
         [] {
             sc::scriptAnalysis(
                 {{{{"lost", 0.1, std::pair{0.0, 0.1}}}}, {}, "Analysis failed.", {}});
         },
         "Analysis failed.", Case::cancelled},
        {"the result sequence fails",
         [] {
             sc::scriptAnalysis(
                 {{{{"lost", 0.1, std::pair{0.0, 0.1}}}}, "Results failed.", {}, {}});
         },
         "Results failed.", Case::finished},
        {"finishing fails",
         [] {
             sc::scriptAnalysis({{}, {}, {}, "Finishing failed."});
         },
         "Finishing failed.", Case::cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record count before the case shows whether the case added an analysis.
        const std::size_t analyses = sc::analyses().size();
        c.world();
        EXPECT_EQ(transcribe(handle, std::vector<float>(1600)), -1);
        EXPECT_EQ(lastError(), c.error);
        EXPECT_EQ(*result(handle), kept);
        EXPECT_EQ(nb_apple_speech_confidence(handle), 0.6);
        const auto records = sc::analyses();
        ASSERT_EQ(records.size(), analyses + (c.analysis == Case::notAnalysed ? 0 : 1));
        // A failed analyser still ends the results, so the collector cannot wait for good.
        if (c.analysis == Case::cancelled) {
            EXPECT_TRUE(records.back().cancelled);
        }
        if (c.analysis == Case::finished) {
            EXPECT_TRUE(records.back().finishedThrough);
        }
        // Between cases, the waiting lets a failed analysis's detached work end before the next
        // case counts records.
        foundation::waitForDetached();
    }
    nb_apple_speech_close(handle);
}

TEST_F(AppleRecognizerTest, OverlappingCallsOnOneHandleReadWholeResults) {
    const std::int32_t handle = open();
    constexpr int transcriptions = 20;
    for (int i = 0; i < transcriptions; ++i) {
        const bool odd = i % 2 == 1;
        // Twenty scripts alternating even (0.25) and odd (0.75), consumed one per transcription in
        // order.
        sc::scriptAnalysis(
            {{{{odd ? "odd" : "even", odd ? 0.75 : 0.25, std::pair{0.0, 0.1}}}}, {}, {}, {}});
    }
    const std::string odd = std::string("odd") + RS + "odd" + US + "0.0" + US + "0.1";
    const std::string even = std::string("even") + RS + "even" + US + "0.0" + US + "0.1";
    std::atomic<bool> done{false};
    // Reads concurrently with the transcriptions: every read must be a whole result (empty before
    // the first, or exactly odd or even) and a confidence from the set 0.0, 0.25 or 0.75, never a
    // torn mix.
    std::thread reader([&] {
        while (!done) {
            const std::string text = result(handle).value_or("<none>");
            EXPECT_TRUE(text.empty() || text == odd || text == even) << text;
            const double confidence = nb_apple_speech_confidence(handle);
            EXPECT_TRUE(confidence == 0.0 || confidence == 0.25 || confidence == 0.75)
                << confidence;
        }
    });
    // A single sample suffices here, since the scripted analysis supplies the result.
    for (int i = 0; i < transcriptions; ++i) EXPECT_GT(transcribe(handle, {0.0f}), 0);
    done = true;
    reader.join();
    nb_apple_speech_close(handle);
}

TEST_F(AppleRecognizerTest, UnknownAndClosedHandles) {
    const std::int32_t handle = open();
    // Closing twice must be harmless.
    nb_apple_speech_close(handle);
    nb_apple_speech_close(handle);
    // A closed handle, zero, a negative value and a never-issued value must all be reported the
    // same way.
    const std::int32_t unknown[] = {handle, 0, -3, 987654};
    for (std::int32_t h : unknown) {
        EXPECT_EQ(transcribe(h, std::vector<float>(10)), -1);
        EXPECT_EQ(lastError(), "unknown recognizer " + std::to_string(h));
        // Reading the result of an unknown handle returns nullopt and leaves the same error text
        // in place.
        EXPECT_EQ(result(h), std::nullopt);
        EXPECT_EQ(lastError(), "unknown recognizer " + std::to_string(h));
        EXPECT_EQ(nb_apple_speech_confidence(h), 0.0);
    }
    // On a system older than macOS 26, transcribe fails with the version text too, not only open.
    foundation::control::setOperatingSystemVersion({15, 6, 0});
    EXPECT_EQ(transcribe(1, std::vector<float>(10)), -1);
    EXPECT_EQ(lastError(), "Apple speech transcription requires macOS 26");
}

}  // namespace
}  // namespace tessel::speech
