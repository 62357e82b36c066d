// End to end on the toy models: a tone-language sentence through preprocessor, encoder and
// TDT decoding into text, token times and confidence, the empty-decode recovery of a model
// that finds nothing unless told that its whole input is valid, and transcripts made only of
// white space.

#include <gtest/gtest.h>

#include "audio/canorus/asr_manager.h"
#include "audio/canorus/testing/test_support.h"
#include "platform/foundation/log_control.h"
#include "platform/foundation/tasks.h"
#include "tools/toy_models/tone_language.h"

namespace {

using namespace tessel::canorus;
using tessel::toymodels::Note;
using Ids = std::vector<std::int64_t>;

// "kako lon mire?": seven notes over about three seconds.
const std::vector<Note> sentence = {{200, 3, 2},  {3576, 7, 1},  {411, 12, 2}, {5475, 16, 1},
                                    {622, 21, 3}, {4420, 27, 2}, {7956, 33, 2}};

class ToyTranscription : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new testsupport::ScratchFolder;
        plain_ = new AsrModels(AsrModels::loadLocal(scratch_->modelSet("plain")));
        gated_ = new AsrModels(
            AsrModels::loadLocal(scratch_->modelSet("gated", {.fullLengthGate = true})));
        // Four tones whose pieces are white space other than ASCII, and one whose piece holds a
        // letter between such spaces.
        spaced_ = new AsrModels(
            AsrModels::loadLocal(scratch_->modelSet("spaced", {{200, "\u2028"},
                                                               {411, "\u00A0"},
                                                               {622, "\u3000"},
                                                               {833, "\u2029\u0085\u202F"},
                                                               {1044, "\u3000x\u00A0"}})));
    }
    static void TearDownTestSuite() {
        foundation::waitForDetached();
        delete plain_;
        delete gated_;
        delete spaced_;
        delete scratch_;
    }
    void SetUp() override {
        foundation::logcontrol::clear();
        unsetenv("TDT_EMISSION_DELAY_FRAMES");
    }
    void TearDown() override { foundation::waitForDetached(); }

    // The audio padded to the model window, as the single-window path pads it; its actual
    // length is a whole number of frames.
    static std::vector<float> window(const std::vector<float>& audio) {
        std::vector<float> padded = audio;
        padded.resize(std::size_t(ASRConstants::maxModelSamples), 0.0f);
        return padded;
    }

    static testsupport::ScratchFolder* scratch_;
    static AsrModels* plain_;
    static AsrModels* gated_;
    static AsrModels* spaced_;
};
testsupport::ScratchFolder* ToyTranscription::scratch_ = nullptr;
AsrModels* ToyTranscription::plain_ = nullptr;
AsrModels* ToyTranscription::gated_ = nullptr;
AsrModels* ToyTranscription::spaced_ = nullptr;

TEST_F(ToyTranscription, ASentenceDecodesToItsTokensTimesAndText) {
    const std::vector<float> audio = tessel::toymodels::render(sentence);
    ASSERT_EQ(audio.size() % 1280, 0u);
    const std::int64_t length = std::int64_t(audio.size());
    const std::vector<float> padded = window(audio);
    AsrManager manager(ASRConfig::defaultConfig(), *plain_);
    TdtDecoderState state = TdtDecoderState::make(manager.decoderLayerCount());
    auto result = manager.runInferenceRecoveringEmptyDecode(
        {.samples = padded, .originalLength = length, .isLastChunk = true}, length, state);

    const TdtHypothesis& h = result.hypothesis;
    Ids ids, onsets;
    for (const Note& note : sentence) {
        ids.push_back(note.tokenId);
        onsets.push_back(note.onset);
    }
    EXPECT_EQ(h.ySequence, ids);
    EXPECT_EQ(h.timestamps, onsets);
    // The toy encoder's valid frames: ceil(mel_length / 8), mel_length = length / 160 + 1.
    EXPECT_EQ(result.encoderSequenceLength, (length / 160 + 1 + 7) / 8);
    EXPECT_EQ(manager.convertTokensToText(h.ySequence), "kako lon mire?");
    EXPECT_EQ(state.lastToken, 7956);
    EXPECT_FALSE(state.timeJump);

    auto timings =
        manager.createTokenTimings(h.ySequence, h.timestamps, h.tokenConfidences, h.tokenDurations);
    ASSERT_EQ(timings.size(), sentence.size());
    const char* pieces[] = {" ka", "ko", " lo", "n", " mi", "re", "?"};
    float sum = 0;
    for (std::size_t i = 0; i < sentence.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(timings[i].token, pieces[i]);
        EXPECT_EQ(timings[i].startTime, double(sentence[i].onset - 1) * 0.08);
        EXPECT_GT(timings[i].endTime, timings[i].startTime);
        EXPECT_GT(timings[i].confidence, 0.99f);  // the joint's own probability
        EXPECT_EQ(timings[i].confidence, h.tokenConfidences[i]);
        sum += h.tokenConfidences[i];
    }
    EXPECT_EQ(manager.calculateConfidence(Ids::difference_type(h.ySequence.size()), false,
                                          h.tokenConfidences),
              std::min(sum / 7.0f, 1.0f));
    EXPECT_TRUE(foundation::logcontrol::entries().empty() ||
                foundation::logcontrol::entries().back().message.find("#909") == std::string::npos);
}

TEST_F(ToyTranscription, SilenceDecodesToNothing) {
    AsrManager manager(ASRConfig::defaultConfig(), *plain_);
    TdtDecoderState state = TdtDecoderState::make(2);
    const std::vector<float> silence(240000, 0.0f);
    auto result = manager.runInferenceRecoveringEmptyDecode(
        {.samples = silence, .originalLength = 48000, .isLastChunk = true}, 48000, state);
    EXPECT_TRUE(result.hypothesis.ySequence.empty());
    const std::string text = manager.convertTokensToText(result.hypothesis.ySequence);
    EXPECT_EQ(text, "");
    EXPECT_EQ(manager.calculateConfidence(0, text.empty(), {}), 0.1f);
    EXPECT_TRUE(manager.createTokenTimings({}, {}, {}, {}).empty());
}

TEST_F(ToyTranscription, TheGatedModelIsRecoveredByTheFullEncoderLength) {
    const std::vector<float> audio = tessel::toymodels::render(sentence);
    const std::int64_t length = std::int64_t(audio.size());
    const std::vector<float> padded = window(audio);
    AsrManager manager(ASRConfig::defaultConfig(), *gated_);

    // With the actual length, the gate lets no token start through.
    TdtDecoderState first = TdtDecoderState::make(2);
    auto empty = manager.runInference(
        {.samples = padded, .originalLength = length, .isLastChunk = true}, {}, first);
    EXPECT_TRUE(empty.hypothesis.ySequence.empty());

    TdtDecoderState state = TdtDecoderState::make(2);
    auto result = manager.runInferenceRecoveringEmptyDecode(
        {.samples = padded, .originalLength = length, .isLastChunk = true}, length, state);
    EXPECT_EQ(manager.convertTokensToText(result.hypothesis.ySequence), "kako lon mire?");
    EXPECT_EQ(result.hypothesis.timestamps, (Ids{3, 7, 12, 16, 21, 27, 33}));
    EXPECT_EQ(state.lastToken, 7956);
    std::vector<std::string> lines;
    for (const auto& entry : foundation::logcontrol::entries())
        if (entry.category == "ASR") lines.push_back(entry.message);
    EXPECT_EQ(lines, std::vector<std::string>{"Empty decode of 2.9 s of speech recovered with the "
                                              "encoderFull length policy (#909): 7 tokens"});
}

// A transcript of nothing but white space and line breaks says nothing: both paths give it the
// confidence of the empty text, while a letter among the same spaces counts as text.
TEST_F(ToyTranscription, AWhiteSpaceTranscriptHasTheEmptyTextsConfidence) {
    struct Case {
        const char* name;
        std::vector<Note> notes;
        std::int64_t samples;  // 0: just long enough (the short path)
        std::string text;
        bool blank;
    };
    const Case cases[] = {
        {"a line separator", {{200, 3, 2}}, 0, "\u2028", true},
        {"three kinds of space",
         {{200, 3, 2}, {411, 7, 1}, {622, 12, 2}},
         0,
         "\u2028\u00A0\u3000",
         true},
        {"a paragraph separator, next line and a narrow space",
         {{833, 3, 1}},
         0,
         "\u2029\u0085\u202F",
         true},
        {"a letter among them", {{200, 3, 2}, {1044, 7, 1}}, 0, "\u2028\u3000x\u00A0", false},
        // 20 s: two windows, one token in each.
        {"the long path", {{200, 10, 2}, {622, 200, 2}}, 320000, "\u2028\u3000", true},
        {"the long path with a letter",
         {{1044, 10, 2}, {622, 200, 2}},
         320000,
         "\u3000x\u00A0\u3000",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> audio = tessel::toymodels::render(c.notes, c.samples);
        ASSERT_EQ(audio.size() > std::size_t(ASRConstants::maxModelSamples), c.samples > 0);
        AsrManager manager(ASRConfig::defaultConfig(), *spaced_);
        TdtDecoderState state = TdtDecoderState::make(manager.decoderLayerCount());
        const ASRResult result = manager.transcribe(audio, state);

        EXPECT_EQ(result.text, c.text);
        ASSERT_TRUE(result.tokenTimings);
        ASSERT_EQ(result.tokenTimings->size(), c.notes.size());
        float sum = 0;
        for (const TokenTiming& timing : *result.tokenTimings) sum += timing.confidence;
        const float mean = sum / float(c.notes.size());
        ASSERT_GT(mean, 0.99f);  // the decode itself is sure of every token
        EXPECT_EQ(result.confidence, c.blank ? ASRConstants::minConfidence : std::min(mean, 1.0f));
    }
}

}  // namespace
