// The local recogniser's C interface on toy models that understand the tone language, and on
// scripted models that show what the engine was given.

#include "audio/speech/local_recognizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <thread>

#include "audio/canorus/model_hub.h"
#include "audio/canorus/testing/decoding_test_models.h"
#include "audio/canorus/testing/test_support.h"
#include "audio/speech/c_interface.h"
#include "audio/speech/errors.h"
#include "audio/speech/result_text.h"
#include "platform/coreml/control.h"
#include "platform/foundation/tasks.h"
#include "tools/toy_models/tone_language.h"

namespace tessel::speech {
namespace {

using canorus::testsupport::ScratchFolder;
using toymodels::Note;

// "kako lon mire?": seven notes over about three seconds.
const std::vector<Note> sentence = {{200, 3, 2},  {3576, 7, 1},  {411, 12, 2}, {5475, 16, 1},
                                    {622, 21, 3}, {4420, 27, 2}, {7956, 33, 2}};

// Reads the last-error text through the C name; a negative answer means it needed more than 4096
// bytes.
std::string lastError() {
    char buffer[4096];
    const std::int32_t n = nb_speech_error(buffer, sizeof buffer);
    return n < 0 ? "<does not fit>" : std::string(buffer, std::size_t(n));
}

std::optional<std::string> result(std::int32_t handle, std::int32_t capacity) {
    // The buffer has at least one byte even for capacity 0, and is prefilled with # so that bytes
    // the call does not write stay visible.
    std::string buffer(std::size_t(std::max(capacity, 1)), '#');
    const std::int32_t n = nb_speech_result(handle, buffer.data(), capacity);
    // A negative answer, for an unknown handle or a text that does not fit, yields no value.
    if (n < 0) return std::nullopt;
    return buffer.substr(0, std::size_t(n));
}

// The text the toy models give for a script: each token starts one frame (the emission delay)
// before its onset and lasts until the next onset, at most four frames, one for the last.
std::string expectedText(const std::string& transcript, const std::vector<Note>& notes,
                         const std::map<std::int32_t, std::string>& pieces) {
    // Example for the sentence: the first note, at onset 3, starts at (3-1)*0.08 = 0.16 s; the
    // next onset is 4 frames later, so it ends at 0.48 s. The last note, at onset 33, spans 2.56
    // to 2.64 s.
    std::vector<TokenRecord> tokens;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double start = double(notes[i].onset - 1) * 0.08;
        const std::int64_t frames =
            i + 1 < notes.size() ? std::min<std::int64_t>(notes[i + 1].onset - notes[i].onset, 4)
                                 : 1;
        tokens.push_back(
            {pieces.at(notes[i].tokenId), start, start + std::max(double(frames) * 0.08, 0.08)});
    }
    return encode(transcript, tokens);
}

// The text piece for each token id used by the sentence and the word.
const std::map<std::int32_t, std::string> pieces = {
    {200, " ka"}, {3576, "ko"}, {411, " lo"}, {5475, "n"}, {622, " mi"}, {4420, "re"}, {7956, "?"}};

class LocalRecognizer : public ::testing::Test {
protected:
    // Builds the toy model set once for the whole suite; each test opens its own recognisers on
    // it.
    static void SetUpTestSuite() {
        scratch_ = new ScratchFolder;
        toy_ = new std::string(scratch_->modelSet("toy").string());
    }
    static void TearDownTestSuite() {
        // Detached tasks are awaited before the folder holding the models is deleted.
        foundation::waitForDetached();
        delete toy_;
        delete scratch_;
    }
    void TearDown() override {
        // Ends any scripted array-creation failure so it cannot carry into the next test.
        coreml::control::failNextArrayCreations(0);
        foundation::waitForDetached();
    }

    static ScratchFolder* scratch_;
    static std::string* toy_;
};
ScratchFolder* LocalRecognizer::scratch_ = nullptr;
std::string* LocalRecognizer::toy_ = nullptr;

TEST_F(LocalRecognizer, TranscribesASentenceIntoTheResultText) {
    const std::int32_t handle = nb_speech_open(toy_->c_str(), 0);
    ASSERT_GE(handle, 1) << lastError();
    EXPECT_EQ(result(handle, 1), "");  // empty after open, warm-up included

    const std::vector<float> audio = toymodels::render(sentence);
    const std::string expected = expectedText("kako lon mire?", sentence, pieces);
    const std::int32_t length =
        nb_speech_transcribe(handle, audio.data(), std::int32_t(audio.size()));
    // The transcription answers the text's byte length, the same length the result call then
    // writes.
    ASSERT_EQ(length, std::int32_t(expected.size())) << lastError();
    EXPECT_EQ(result(handle, length + 1), expected);
    EXPECT_EQ(result(handle, length), std::nullopt);  // does not fit: nothing written
    char small[4] = {'#', '#', '#', '#'};
    // The negative answer is the capacity needed, length plus one, and the buffer's first byte is
    // left untouched.
    EXPECT_EQ(nb_speech_result(handle, small, 4), -(length + 1));
    EXPECT_EQ(small[0], '#');

    // Silence, and no samples at all, give the empty text.
    EXPECT_EQ(nb_speech_transcribe(handle, nullptr, 0), 0) << lastError();
    EXPECT_EQ(result(handle, 1), "");
    nb_speech_close(handle);
    nb_speech_close(handle);  // a second close does nothing
    // After close the handle is unknown, so even a roomy buffer gets no text.
    EXPECT_EQ(result(handle, 100), std::nullopt);
}

TEST_F(LocalRecognizer, OpenFailuresSetTheLastErrorAndRegisterNothing) {
    ScratchFolder empty;
    // An empty folder fails in the engine's model loading, and the engine's own description
    // becomes the last error.
    EXPECT_EQ(nb_speech_open(empty.path().c_str(), 0), -1);
    EXPECT_EQ(lastError(), "ASR model 'parakeet_vocab.json' not found at: " +
                               empty.path().string() + "/parakeet_vocab.json");
    EXPECT_EQ(nb_speech_open(nullptr, 0), -1);
    EXPECT_EQ(lastError(), "no model folder given");
    // Offline mode, switched on by open, stays on after failed opens.
    EXPECT_TRUE(canorus::ModelHub::offlineMode());

    // A registry out of handles refuses the recogniser after it was made.
    struct NearlyFull : Handles<Recognizer> {
        NearlyFull() : Handles<Recognizer>(std::numeric_limits<std::int32_t>::max() - 1) {}
    } registry;
    // The registry starts at the second-largest int32, so the first open takes exactly that
    // handle.
    EXPECT_EQ(openRecognizer(registry, toy_->c_str(), 0),
              std::numeric_limits<std::int32_t>::max() - 1);
    // The second open builds and warms up a recogniser before the registry refuses it.
    EXPECT_EQ(openRecognizer(registry, toy_->c_str(), 0), -1);
    EXPECT_EQ(lastError(), "no recognizer handle left");
}

// Scripted models that log what the preprocessor was given and decode everything as blanks.
TEST_F(LocalRecognizer, ShortInputIsPaddedWithZerosToTheLeastTheEngineTakes) {
    using namespace canorus::testsupport;
    // The returned log records every call the scripted preprocessor gets, the warm-up's included.
    auto calls = registerLengthPreprocessor("speech_preprocessor");
    registerLengthEncoder("speech_encoder");
    registerTokenDecoder("speech_decoder");
    registerFunctionJoint("speech_joint", [](const JointView&) {
        return coreml::control::JointStep{8192, 1.0f, 1};
    });
    ScratchFolder folder;
    writeScriptedModelSet(folder.path(), "speech_preprocessor", "speech_encoder", "speech_decoder",
                          "speech_joint");
    const std::int32_t handle = nb_speech_open(folder.path().c_str(), 0);
    ASSERT_GE(handle, 1) << lastError();
    // The warm-up: half a second of silence (on the engine's frame grid: 7 frames).
    ASSERT_EQ(calls->calls().size(), 1u);
    // The 8000 warm-up samples round up to whole 1280-sample frames: (8000 + 1279) / 1280 = 7
    // frames, 8960 samples.
    EXPECT_EQ(calls->calls()[0].audioLength, 7 * 1280);

    // Counts below, at and above the 4800-sample floor, plus the empty input.
    for (const std::int32_t count : {0, 1, 4799, 4800, 5000}) {
        SCOPED_TRACE(count);
        const std::vector<float> samples(std::size_t(count), 0.5f);
        ASSERT_EQ(nb_speech_transcribe(handle, samples.data(), count), 0) << lastError();
        const PreprocessorCall call = calls->calls().back();
        // Example: 1 sample is padded to 4800, which the engine rounds to 4 frames, 5120 samples;
        // 5000 samples also give 5120.
        const std::size_t padded = std::max<std::size_t>(std::size_t(count), 4800);
        ASSERT_GE(call.signal.size(), padded);
        // The caller's samples come first, unchanged; everything after them is zero, whether from
        // this front's padding or the engine's.
        EXPECT_EQ(std::count(call.signal.begin(), call.signal.begin() + count, 0.5f), count);
        EXPECT_EQ(std::count(call.signal.begin() + count, call.signal.end(), 0.0f),
                  std::ptrdiff_t(call.signal.size()) - count);
        // The engine's own padding to whole frames starts from at least 4800 samples.
        EXPECT_EQ(call.audioLength, std::int64_t((padded + 1279) / 1280 * 1280));
    }
    nb_speech_close(handle);
    // The scripted kinds are unregistered so they do not stay registered for later tests.
    for (const char* kind :
         {"speech_preprocessor", "speech_encoder", "speech_decoder", "speech_joint"})
        coreml::control::unregisterKind(kind);
}

TEST_F(LocalRecognizer, TheCpuOnlyFlagRestrictsEveryModel) {
    for (const std::int32_t cpuOnly : {0, 1}) {
        SCOPED_TRACE(cpuOnly);
        // Clearing the load log makes each round count only the four loads of its own open.
        coreml::control::clearLoads();
        const std::int32_t handle = nb_speech_open(toy_->c_str(), cpuOnly);
        ASSERT_GE(handle, 1) << lastError();
        const auto loads = coreml::control::loads();
        ASSERT_EQ(loads.size(), 4u);
        for (const auto& load : loads) {
            const bool preprocessor = load.url.filename() == "Preprocessor.mlmodelc";
            // The preprocessor runs on the CPU whatever the flag; the other models use CPU and
            // neural engine unless the flag is set.
            EXPECT_EQ(load.configuration.computeUnits,
                      cpuOnly || preprocessor ? coreml::MLComputeUnits::cpuOnly
                                              : coreml::MLComputeUnits::cpuAndNeuralEngine)
                << load.url;
        }
        nb_speech_close(handle);
    }
}

TEST_F(LocalRecognizer, FailuresKeepThePreviousResult) {
    const std::int32_t handle = nb_speech_open(toy_->c_str(), 1);
    ASSERT_GE(handle, 1) << lastError();
    const std::vector<float> audio = toymodels::render(sentence);
    const std::int32_t length =
        nb_speech_transcribe(handle, audio.data(), std::int32_t(audio.size()));
    ASSERT_GT(length, 0) << lastError();
    const auto before = result(handle, length + 1);

    // From here on every array creation fails, so the transcription fails inside the engine.
    coreml::control::failNextArrayCreations(std::numeric_limits<int>::max());
    EXPECT_EQ(nb_speech_transcribe(handle, audio.data(), std::int32_t(audio.size())), -1);
    coreml::control::failNextArrayCreations(0);
    EXPECT_EQ(lastError(), "Multi-array creation failed (scripted)");
    // The failed transcription left the previous result in place.
    EXPECT_EQ(result(handle, length + 1), before);

    // Refused calls, each with the last error it must leave; the last row shows that the handle is
    // checked before the samples.
    const struct {
        std::int32_t handle;
        const float* samples;
        std::int32_t count;
        std::string error;
    } refusals[] = {
        {handle, audio.data(), -1, "negative sample count -1"},
        {handle, nullptr, 5, "no samples for a count of 5"},
        {handle + 1000, audio.data(), 10, "unknown recognizer " + std::to_string(handle + 1000)},
        {-7, audio.data(), 10, "unknown recognizer -7"},
        {0, nullptr, 0, "unknown recognizer 0"},
    };
    for (const auto& refusal : refusals) {
        EXPECT_EQ(nb_speech_transcribe(refusal.handle, refusal.samples, refusal.count), -1);
        EXPECT_EQ(lastError(), refusal.error);
        EXPECT_EQ(result(handle, length + 1), before);
    }
    // An unknown handle's result leaves the last error as it was.
    EXPECT_EQ(result(handle + 1000, 100), std::nullopt);
    // Still the last refusal's text: a result call on an unknown handle does not set the last
    // error.
    EXPECT_EQ(lastError(), "unknown recognizer 0");
    nb_speech_close(handle);
}

// Calls on one handle are not meant to overlap, but when they do, every fetch sees one whole
// result text.
TEST_F(LocalRecognizer, ConcurrentTranscriptionsOnOneHandleKeepWholeResults) {
    const std::int32_t handle = nb_speech_open(toy_->c_str(), 1);
    ASSERT_GE(handle, 1) << lastError();
    const std::vector<Note> word = {{411, 2, 2}, {5475, 6, 1}};
    const std::vector<std::vector<float>> audio = {toymodels::render(sentence),
                                                   toymodels::render(word)};
    const std::string texts[] = {expectedText("kako lon mire?", sentence, pieces),
                                 expectedText("lon", word, pieces)};
    // Counts the transcribers still running; the main thread polls results until both are done.
    std::atomic<int> running{2};
    std::vector<std::thread> transcribers;
    for (int t = 0; t < 2; ++t) {
        transcribers.emplace_back([&, t] {
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(
                    nb_speech_transcribe(handle, audio[t].data(), std::int32_t(audio[t].size())),
                    std::int32_t(texts[t].size()));
            --running;
        });
    }
    while (running > 0) {
        // 4096 bytes fit either text, so a fetch that returns nothing fails the test.
        const auto text = result(handle, 4096);
        ASSERT_TRUE(text);
        // Empty until the first transcription ends, afterwards one of the two whole texts, never a
        // mix.
        EXPECT_TRUE(*text == "" || *text == texts[0] || *text == texts[1]) << *text;
    }
    for (auto& thread : transcribers) thread.join();
    nb_speech_close(handle);
}

// Close on one thread while another transcribes: the transcription finishes on its own
// reference or finds the handle gone; nothing is left behind. Run under ThreadSanitizer.
TEST_F(LocalRecognizer, CloseRacingATranscription) {
    const std::vector<float> audio = toymodels::render(sentence);
    const std::string expected = expectedText("kako lon mire?", sentence, pieces);
    // Models alive before the rounds; the same count after them shows that every closed recogniser
    // released its models.
    const std::size_t modelsBefore = coreml::control::liveModels();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::int32_t handle = nb_speech_open(toy_->c_str(), 1);
        ASSERT_GE(handle, 1) << lastError();
        std::atomic<bool> started{false};
        std::vector<std::int32_t> answers;
        std::thread transcriber([&] {
            // The flag only shows that the thread has started, so close can land before, during or
            // between its transcriptions.
            started = true;
            for (int i = 0; i < 3; ++i)
                answers.push_back(
                    nb_speech_transcribe(handle, audio.data(), std::int32_t(audio.size())));
        });
        while (!started) std::this_thread::yield();
        // Odd rounds yield once more to shift where the close lands.
        if (round % 2) std::this_thread::yield();
        nb_speech_close(handle);
        transcriber.join();
        bool gone = false;
        // answers is read only after join, so it needs no lock.
        for (const std::int32_t answer : answers) {
            // Whole results before the close, failures after it; never a success once gone.
            if (answer == -1) {
                gone = true;
            } else {
                EXPECT_FALSE(gone);
                EXPECT_EQ(answer, std::int32_t(expected.size()));
            }
        }
        // Once closed, the handle is unknown and a transcription sets the matching last error.
        EXPECT_EQ(nb_speech_transcribe(handle, audio.data(), 10), -1);
        EXPECT_EQ(lastError(), "unknown recognizer " + std::to_string(handle));
    }
    // Detached tasks finish before the model count is compared.
    foundation::waitForDetached();
    EXPECT_EQ(coreml::control::liveModels(), modelsBefore);
}

}  // namespace
}  // namespace tessel::speech
