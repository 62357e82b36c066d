/*
 * Drives the simulated Speech framework through control.h to check that it behaves as the speech
 * front expects. The fixture starts every test on macOS 26 and resets both the speech and the
 * process-information controls afterwards, so scripted locales, words and installations never leak
 * between tests. The tests cover how the system version gates availability, how equivalent locales
 * map to the supported one, the whole life of an asset installation, an analysis that turns
 * sounding stretches of real audio into scripted words, and scripted analyses with their failures.
 */
#include "platform/speech/speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <numbers>
#include <thread>

#include "platform/foundation/process_info_control.h"
#include "platform/speech/control.h"

namespace speech {
namespace {

using namespace std::chrono_literals;

class SpeechFramework : public ::testing::Test {
protected:
    // macOS 26 is the first version on which anything is offered; a test that needs an older
    // system sets the version itself.
    void SetUp() override { foundation::control::setOperatingSystemVersion({26, 0, 0}); }
    void TearDown() override {
        // A speech reset also fails any installation still running, so no download thread is left
        // blocked.
        control::reset();
        foundation::control::resetProcessInfo();
    }
    // Asks for both attributes, so results carry times and confidences wherever the script has
    // them.
    static std::shared_ptr<SpeechTranscriber> module(const std::string& locale) {
        return std::make_shared<SpeechTranscriber>(
            Locale(locale), std::vector{ResultAttributeOption::audioTimeRange,
                                        ResultAttributeOption::transcriptionConfidence});
    }
    // next() waits while the analyser is live, so call this only after finalizeAndFinish or after
    // the analyser is dropped; an error in the sequence escapes as an exception.
    static std::vector<SpeechTranscriber::Result> drain(SpeechTranscriber& transcriber) {
        std::vector<SpeechTranscriber::Result> results;
        auto sequence = transcriber.results();
        while (auto result = sequence.next()) results.push_back(*result);
        return results;
    }
};

TEST_F(SpeechFramework, AnOlderSystemOffersNothing) {
    control::setSupportedLocales({{"en-US", {}}});
    control::setInstalledLocales({"en-US"});
    // Below 26 the scripted locales are hidden: 25.9 reports nothing as supported or installed.
    foundation::control::setOperatingSystemVersion({25, 9, 0});
    EXPECT_FALSE(SpeechTranscriber::isAvailable());
    EXPECT_FALSE(SpeechTranscriber::supportedLocale(Locale("en-US")));
    EXPECT_TRUE(SpeechTranscriber::installedLocales().empty());
    EXPECT_FALSE(SpeechAnalyzer::bestAvailableAudioFormat({module("en_US")}));
    foundation::control::setOperatingSystemVersion({26, 0, 0});
    EXPECT_TRUE(SpeechTranscriber::isAvailable());
    // Even on 26, setAvailable(false) turns availability off again.
    control::setAvailable(false);
    EXPECT_FALSE(SpeechTranscriber::isAvailable());
}

TEST_F(SpeechFramework, SupportedLocalesAnswerTheirOwnIdentifierForEquivalents) {
    control::setSupportedLocales({{"en-US", {"en", "english"}}, {"fr-FR", {}}});
    // The underscore form, the supported identifier itself and each listed equivalent all answer
    // the supported locale, which is compared in BCP 47 form.
    const std::pair<const char*, const char*> cases[] = {
        {"en_US", "en-US"}, {"en-US", "en-US"}, {"english", "en-US"},
        {"en", "en-US"},    {"fr_FR", "fr-FR"},
    };
    for (const auto& [asked, supported] : cases) {
        auto locale = SpeechTranscriber::supportedLocale(Locale(asked));
        ASSERT_TRUE(locale) << asked;
        EXPECT_EQ(locale->bcp47Identifier(), supported) << asked;
    }
    EXPECT_FALSE(SpeechTranscriber::supportedLocale(Locale("de-DE")));
}

TEST_F(SpeechFramework, AnInstallationRunsUntilATestEndsIt) {
    control::setSupportedLocales({{"en-US", {}}, {"fr-FR", {}}});
    control::setInstalledLocales({"fr-FR"});
    // fr-FR is already installed, so no request is needed; de-DE is not supported, so asking for
    // it throws.
    EXPECT_FALSE(AssetInventory::assetInstallationRequest({module("fr_FR")}));
    EXPECT_THROW(AssetInventory::assetInstallationRequest({module("de_DE")}), SpeechFrameworkError);
    auto request = AssetInventory::assetInstallationRequest({module("en_US")});
    ASSERT_TRUE(request);
    // downloadAndInstall blocks until the test completes or fails the installation, so it runs on
    // its own thread, and the wait makes sure it has started before progress is set.
    auto download = std::async(std::launch::async, [&] { request->downloadAndInstall(); });
    ASSERT_TRUE(control::waitForRunningInstallations(1, 10s));
    EXPECT_EQ(control::runningInstallations(), std::vector<std::string>{"en-US"});
    control::setInstallationProgress(0.4);
    EXPECT_EQ(request->progress()->fractionCompleted(), 0.4);
    // True because exactly one installation was running; the second call, with nothing running,
    // answers false.
    ASSERT_TRUE(control::completeInstallation());
    download.get();
    EXPECT_EQ(SpeechTranscriber::installedLocales().size(), 2u);
    EXPECT_FALSE(control::completeInstallation());

    // Clearing the installed locales makes en-US need installing again.
    control::setInstalledLocales({});
    request = AssetInventory::assetInstallationRequest({module("en_US")});
    download = std::async(std::launch::async, [&] { request->downloadAndInstall(); });
    ASSERT_TRUE(control::waitForRunningInstallations(1, 10s));
    control::failInstallation("The network connection was lost.");
    EXPECT_THROW(download.get(), SpeechFrameworkError);
    EXPECT_TRUE(SpeechTranscriber::installedLocales().empty());

    // A reset fails what still runs, so that no caller waits for good.
    download = std::async(std::launch::async, [&] { request->downloadAndInstall(); });
    ASSERT_TRUE(control::waitForRunningInstallations(1, 10s));
    control::reset();
    EXPECT_THROW(download.get(), SpeechFrameworkError);

    // failReservation makes reserve throw instead of answering.
    control::failReservation(true);
    EXPECT_THROW(AssetInventory::reserve(Locale("en_US")), SpeechFrameworkError);
}

// 48 kHz 16-bit stereo with a tone in the left channel only, from `start` for `length` seconds.
std::shared_ptr<AVAudioPCMBuffer> toneAt(double start, double length, double total) {
    const AVAudioFormat format{AVAudioCommonFormat::pcmFormatInt16, 48000, 2, true};
    // For a total of 1.5 s this gives 72000 frames, the count that the analysis record reports
    // later.
    const auto frames = std::uint32_t(total * 48000);
    auto buffer = AVAudioPCMBuffer::make(format, frames);
    // Only even interleaved indices are written, so only the left channel carries the tone, and
    // only for t in [start, start + length).
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = i / 48000.0;
        if (t >= start && t < start + length)
            buffer->int16ChannelData()[0][2 * i] =
                std::int16_t(8000 * std::sin(2 * std::numbers::pi * 1000 * t));
    }
    // Declares every allocated frame as holding audio, so the analyser reads all of them.
    buffer->setFrameLength(frames);
    return buffer;
}

// Two words are scripted but the audio has one sounding stretch, from 0.25 to 0.75 s in 1.5 s, so
// only "Hello" is heard; its range should match the stretch.
TEST_F(SpeechFramework, TheAnalyserGivesEachSoundingStretchTheNextWordWithItsTimes) {
    control::setWords({{"Hello", 0.9}, {"world", std::nullopt}});
    auto transcriber = module("en_US");
    // A module asked for no attributes hears the same words without times or confidences.
    auto plain =
        std::make_shared<SpeechTranscriber>(Locale("en_US"), std::vector<ResultAttributeOption>{});
    SpeechAnalyzer analyzer({transcriber, plain});
    AnalyzerInputStream inputs;
    inputs.yield({toneAt(0.25, 0.5, 1.5)});
    inputs.finish();
    // The last sample analysed lies at 1.5 s, the end of the single buffer.
    const auto last = analyzer.analyzeSequence(inputs);
    ASSERT_TRUE(last);
    EXPECT_DOUBLE_EQ(last->seconds(), 1.5);
    // Finishing ends both result sequences; without it the drains below would wait.
    analyzer.finalizeAndFinish(*last);
    const auto results = drain(*transcriber);
    ASSERT_EQ(results.size(), 1u);
    const AttributedString& text = results[0].text;
    EXPECT_EQ(text.characters, "Hello");
    ASSERT_EQ(text.runs.size(), 1u);
    EXPECT_EQ(text.runs[0].confidence, 0.9);
    ASSERT_TRUE(text.runs[0].timeRange);
    EXPECT_NEAR(text.runs[0].timeRange->start.seconds(), 0.25, 0.01);
    EXPECT_NEAR(text.runs[0].timeRange->end().seconds(), 0.75, 0.01);
    // The module that asked for no attributes gets the same characters, but its run has no time
    // range and no confidence.
    const auto plainResults = drain(*plain);
    ASSERT_EQ(plainResults.size(), 1u);
    EXPECT_EQ(plainResults[0].text.characters, "Hello");
    EXPECT_FALSE(plainResults[0].text.runs[0].timeRange);
    EXPECT_FALSE(plainResults[0].text.runs[0].confidence);

    // One analysis ran: it read all 72000 frames, was finished through 1.5 s and was not
    // cancelled.
    const auto records = control::analyses();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].frames, 72000u);
    EXPECT_EQ(records[0].finishedThrough, 1.5);
    EXPECT_FALSE(records[0].cancelled);
}

TEST_F(SpeechFramework, ScriptedAnalysesDeliverTheirRunsAndTheirFailures) {
    // The first script gives two runs and then a failure of the result sequence; the second gives
    // no runs and fails the analysis itself. The two analysers below take them in that order.
    control::scriptAnalysis({{{{"Hi", 0.5, std::pair{0.0, 0.2}}, {" there", std::nullopt, {}}}},
                             "The recognizer failed.",
                             std::nullopt,
                             std::nullopt});
    control::scriptAnalysis({{}, std::nullopt, "Analysis failed.", std::nullopt});
    auto transcriber = module("en_US");
    {
        SpeechAnalyzer analyzer({transcriber});
        AnalyzerInputStream inputs;
        inputs.finish();
        // No input was yielded, so no sample came and none is answered, yet the scripted runs are
        // still delivered.
        EXPECT_FALSE(analyzer.analyzeSequence(inputs));
        auto sequence = transcriber->results();
        auto first = sequence.next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->text.characters, "Hi there");
        ASSERT_EQ(first->text.runs.size(), 2u);
        // The second run starts at byte 2, just after "Hi", and carries no time range.
        EXPECT_EQ(first->text.runs[1].begin, 2u);
        EXPECT_FALSE(first->text.runs[1].timeRange);
        // Once the scripted runs are read, the sequence fails with the scripted error, which
        // next() rethrows.
        EXPECT_THROW(sequence.next(), SpeechFrameworkError);
    }
    // An analyser that throws and is dropped still ends its modules' results.
    auto second = module("en_US");
    {
        SpeechAnalyzer analyzer({second});
        AnalyzerInputStream inputs;
        inputs.finish();
        EXPECT_THROW(analyzer.analyzeSequence(inputs), SpeechFrameworkError);
    }
    // The dropped analyser ended the sequence, so the drain returns at once and finds nothing.
    EXPECT_TRUE(drain(*second).empty());
}

}  // namespace
}  // namespace speech
