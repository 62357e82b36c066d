// The long-audio path end to end on the toy models: scripted tone texts decode to exactly
// their tokens across every seam; windows run four at a time and merge in window order
// whatever order they finish in; a failing window, a failing read and a cancelled caller end
// the transcription only after every window has ended.

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <latch>
#include <nlohmann/json.hpp>
#include <random>

#include "audio/Canorus/asr_error.h"
#include "audio/Canorus/chunk_processor.h"
#include "audio/Canorus/test_support.h"
#include "platform/coreml/architecture.h"
#include "platform/coreml/control.h"
#include "platform/foundation/log_control.h"
#include "platform/foundation/tasks.h"
#include "tools/toy_models/tone_language.h"

namespace {

using namespace tessel::canorus;
using tessel::toymodels::Note;
using Ids = std::vector<std::int64_t>;

// A tone text of words (a word-start tone, then up to two continuation tones, one silent
// frame apart) separated by three silent frames, filling `frames` frames. No tone comes back
// within six notes: the merge matches equal tokens less than 1 s apart, and where a seam's
// overlap is too short for a contiguous run it may pair a token with the repeat of its
// neighbour and keep both.
std::vector<Note> toneText(std::int64_t frames, unsigned seed) {
    std::mt19937 random(seed);
    const auto& tones = tessel::toymodels::tones();
    std::vector<Note> notes;
    std::int64_t at = 2;
    std::vector<int> recent;
    while (true) {
        const int length = 1 + int(random() % 3);
        std::int64_t end = at;
        std::vector<Note> word;
        for (int k = 0; k < length; ++k) {
            int band;
            do {
                band = k == 0 ? int(random() % 15) : 15 + int(random() % 15);
            } while (std::any_of(recent.begin(), recent.end(), [&](int b) { return b == band; }));
            recent.push_back(band);
            if (recent.size() > 6) recent.erase(recent.begin());
            const std::int64_t hold = 1 + std::int64_t(random() % 2);
            word.push_back({tones[std::size_t(band)].tokenId, end, hold});
            end += hold + 1;
        }
        if (end + 2 > frames) break;
        notes.insert(notes.end(), word.begin(), word.end());
        at = end + 2;
    }
    return notes;
}

Ids idsOf(const std::vector<Note>& notes) {
    Ids ids;
    for (const Note& note : notes) ids.push_back(note.tokenId);
    return ids;
}


// What the gated preprocessor does: counts the windows alive (from a window's first model
// call to the end of its thread), holds the first four windows until all four are in, and then
// either lets them go (window 0 only once three others have ended), fails window 0, or keeps
// every window until it is cancelled.
struct Gate {
    enum class Mode { order, failFirstWindow, holdUntilCancelled };
    explicit Gate(Mode mode, int together = 4) : mode(mode), together(together) {}
    const Mode mode;
    const int together;  // windows held until all of them are in (or they are cancelled)
    const float marker = 1e-4f;  // sample 0 of the input, which only window 0 starts with

    std::mutex mutex;
    std::condition_variable changed;
    int live = 0, arrived = 0, ended = 0, maxLive = 0;

    void enter() {
        std::stop_callback wake(foundation::currentStopToken(), [&] {
            std::lock_guard lock(mutex);
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        ++live;
        maxLive = std::max(maxLive, live);
        ++arrived;
        changed.notify_all();
        changed.wait(lock, [&] { return arrived >= together || foundation::isCancelled(); });
    }
    void leave() {
        std::lock_guard lock(mutex);
        --live;
        ++ended;
        changed.notify_all();
    }
    template <typename P>
    void await(P predicate) {
        std::unique_lock lock(mutex);
        changed.wait(lock, predicate);
    }
    void awaitCancellation() {
        std::stop_callback wake(foundation::currentStopToken(), [&] {
            std::lock_guard lock(mutex);
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        changed.wait(lock, [] { return foundation::isCancelled(); });
    }
};
Gate* gate = nullptr;

// Leaves the gate when the window's thread ends.
struct ThreadMark {
    ~ThreadMark() {
        if (gate) gate->leave();
    }
};

class GatedPreprocessor : public coreml::Architecture {
public:
    explicit GatedPreprocessor(std::unique_ptr<coreml::Architecture> inner)
        : inner_(std::move(inner)) {}
    std::map<std::string, std::shared_ptr<coreml::MLMultiArray>> predict(
        const coreml::MLFeatureProvider& inputs) const override {
        thread_local std::optional<ThreadMark> mark;
        const bool firstWindow =
            coreml::inputArray(inputs, "audio_signal").value(0) == double(gate->marker);
        if (!mark) {
            gate->enter();
            mark.emplace();
        }
        switch (gate->mode) {
            case Gate::Mode::order:
                if (firstWindow) gate->await([] { return gate->ended >= 3; });
                break;
            case Gate::Mode::failFirstWindow:
                if (firstWindow) throw std::runtime_error("window 0 failed");
                gate->awaitCancellation();
                break;
            case Gate::Mode::holdUntilCancelled:
                gate->awaitCancellation();
                break;
        }
        return inner_->predict(inputs);
    }

private:
    std::unique_ptr<coreml::Architecture> inner_;
};

// A source over an array whose fourth window read fails once three windows are alive.
class FailingSource : public AudioSampleSource {
public:
    explicit FailingSource(const std::vector<float>& samples) : array_(samples) {}
    std::int64_t sampleCount() const override { return array_.sampleCount(); }
    void copySamples(float* into, std::int64_t offset, std::int64_t count) const override {
        if (count > 100000 && ++windowReads_ == 4) {
            gate->await([] { return gate->live >= 3; });
            throw std::runtime_error("the source could not be read");
        }
        array_.copySamples(into, offset, count);
    }

private:
    ArrayAudioSampleSource array_;
    mutable int windowReads_ = 0;  // read by the dispatcher alone
};

class LongAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new testsupport::ScratchFolder;
        models_ = new AsrModels(AsrModels::loadLocal(scratch_->modelSet("plain")));
        // The same set with the gated preprocessor in front of the toy one.
        const std::filesystem::path gated = scratch_->modelSet("gated");
        const std::filesystem::path manifest = gated / "Preprocessor.mlmodelc" / "manifest.json";
        nlohmann::json json = nlohmann::json::parse(std::ifstream(manifest));
        json["kind"] = "long_audio_gated_preprocessor";
        std::ofstream(manifest) << json.dump();
        coreml::control::registerKind(
            "long_audio_gated_preprocessor",
            [](const coreml::Manifest& manifest, const coreml::Weights& weights) {
                return std::make_unique<GatedPreprocessor>(
                    coreml::builtInArchitectures().at("preprocessor")(manifest, weights));
            });
        gatedModels_ = new AsrModels(AsrModels::loadLocal(gated));
    }
    static void TearDownTestSuite() {
        foundation::waitForDetached();
        delete models_;
        delete gatedModels_;
        coreml::control::unregisterKind("long_audio_gated_preprocessor");
        delete scratch_;
    }
    void SetUp() override {
        foundation::logcontrol::clear();
        unsetenv("TDT_EMISSION_DELAY_FRAMES");
    }
    void TearDown() override {
        foundation::waitForDetached();
        gate = nullptr;
    }

    // Transcribes on a task of its own (so that it can be cancelled through `group`).
    static std::exception_ptr failureOf(const std::function<void()>& fn) {
        try {
            fn();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    static std::string messageOf(std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }

    static void expectTranscript(const ASRResult& result, const std::vector<Note>& notes) {
        ASSERT_TRUE(result.tokenTimings);
        Ids ids, frames;
        for (const TokenTiming& timing : *result.tokenTimings) {
            ids.push_back(timing.tokenId);
            frames.push_back(std::llround(timing.startTime / 0.08) + 1);  // less the delay
        }
        EXPECT_EQ(ids, idsOf(notes));
        for (std::size_t i = 0; i < std::min(ids.size(), notes.size()); ++i)
            if (ids[i] != notes[i].tokenId || frames[i] != notes[i].onset) {
                ADD_FAILURE() << "first difference at token " << i << ": " << ids[i] << "@"
                              << frames[i] << " for " << notes[i].tokenId << "@" << notes[i].onset
                              << " (" << ids.size() << " tokens for " << notes.size() << ")";
                break;
            }
        if (ids.size() != notes.size())
            ADD_FAILURE() << ids.size() << " tokens for " << notes.size() << "; last "
                          << ids.back() << "@" << frames.back() << ", last note "
                          << notes.back().tokenId << "@" << notes.back().onset;
        Ids onsets;
        for (const Note& note : notes) onsets.push_back(note.onset);
        EXPECT_EQ(frames, onsets);
    }

    static testsupport::ScratchFolder* scratch_;
    static AsrModels* models_;
    static AsrModels* gatedModels_;
};
AsrModels* LongAudio::gatedModels_ = nullptr;
testsupport::ScratchFolder* LongAudio::scratch_ = nullptr;
AsrModels* LongAudio::models_ = nullptr;

TEST_F(LongAudio, SixtySecondsDecodeToExactlyTheirTokens) {
    const std::vector<Note> notes = toneText(750, 7);
    const std::vector<float> audio = tessel::toymodels::render(notes, 960000);
    AsrManager manager(ASRConfig::defaultConfig(), *models_);
    TdtDecoderState state = TdtDecoderState::make(2);
    const ASRResult result = manager.transcribe(audio, state);
    expectTranscript(result, notes);
    EXPECT_EQ(result.duration, 60.0);
    EXPECT_GT(result.confidence, 0.99f);
    EXPECT_FALSE(state.lastToken);  // the long path leaves the caller's state alone
}

TEST_F(LongAudio, OneSampleOverAWindowTakesTheLongPath) {
    const std::vector<Note> notes = toneText(185, 3);
    const std::vector<float> audio = tessel::toymodels::render(notes, 240001);
    AsrManager manager(ASRConfig::defaultConfig(), *models_);
    auto progress = manager.progressEmitter()->ensureSession();
    TdtDecoderState state = TdtDecoderState::make(2);
    const ASRResult result = manager.transcribe(audio, state);
    expectTranscript(result, notes);
    EXPECT_EQ(result.duration, 240001.0 / 16000.0);
    EXPECT_FALSE(state.lastToken);
    // Two windows. The text ends before the input does, so the second reaches back from the
    // speech end, ends short of the input's end (at 239360 too) and reports progress as well.
    std::vector<double> values;
    while (auto value = progress->next()) values.push_back(*value);
    EXPECT_EQ(values, (std::vector<double>{0.0, 239360.0 / 240001.0, 239360.0 / 240001.0, 1.0}));
}

TEST_F(LongAudio, TenMinutesDecodeToExactlyTheirTokens) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ten minutes of audio take too long under a sanitizer";
#endif
    const std::vector<Note> notes = toneText(7500, 11);
    const std::vector<float> audio = tessel::toymodels::render(notes, 9600000);
    AsrManager manager(ASRConfig::defaultConfig(), *models_);
    TdtDecoderState state = TdtDecoderState::make(2);
    expectTranscript(manager.transcribe(audio, state), notes);
}

TEST_F(LongAudio, WindowsRunFourAtATimeAndMergeInWindowOrder) {
    Gate held(Gate::Mode::order);
    gate = &held;
    const std::vector<Note> notes = toneText(750, 5);
    std::vector<float> audio = tessel::toymodels::render(notes, 960000);
    audio[0] = held.marker;
    AsrManager manager(ASRConfig::defaultConfig(), *gatedModels_);
    auto progress = manager.progressEmitter()->ensureSession();
    foundation::waitForDetached();
    TdtDecoderState state = TdtDecoderState::make(2);
    const ASRResult result = manager.transcribe(audio, state);
    // Window 0 finished only after three others: the merge still puts it first.
    expectTranscript(result, notes);
    EXPECT_EQ(held.maxLive, 4);
    EXPECT_GE(held.arrived, 5);

    bool poolLogged = false;
    for (const auto& entry : foundation::logcontrol::entries())
        poolLogged = poolLogged || (entry.category == "ChunkProcessor" &&
                                    entry.message == "ChunkProcessor using worker pool of size 4");
    EXPECT_TRUE(poolLogged);
    // The session: 0, rising fractions below 1 for the windows that end before the input's
    // end, then 1 and the end of the stream.
    std::vector<double> values;
    while (auto value = progress->next()) values.push_back(*value);
    ASSERT_GE(values.size(), 4u);
    EXPECT_EQ(values.front(), 0.0);
    EXPECT_EQ(values.back(), 1.0);
    for (std::size_t i = 1; i + 1 < values.size(); ++i) {
        EXPECT_GT(values[i], values[i - 1]);
        EXPECT_LT(values[i], 1.0);
    }
    EXPECT_FALSE(manager.progressEmitter()->isActive());
}

TEST_F(LongAudio, FailuresEndTheTranscriptionAfterEveryWindow) {
    const std::vector<Note> notes = toneText(750, 5);
    std::vector<float> audio = tessel::toymodels::render(notes, 960000);
    audio[0] = 1e-4f;

    {
        SCOPED_TRACE("a failing window");
        Gate held(Gate::Mode::failFirstWindow);
        gate = &held;
        AsrManager manager(ASRConfig::defaultConfig(), *gatedModels_);
        auto progress = manager.progressEmitter()->ensureSession();
        TdtDecoderState state = TdtDecoderState::make(2);
        std::exception_ptr error = failureOf([&] { manager.transcribe(audio, state); });
        EXPECT_EQ(messageOf(error), "window 0 failed");
        EXPECT_EQ(held.live, 0);
        EXPECT_EQ(held.ended, 4);
        EXPECT_FALSE(manager.progressEmitter()->isActive());
        std::exception_ptr ended = failureOf([&] {
            while (progress->next()) {
            }
        });
        EXPECT_EQ(messageOf(ended), "window 0 failed");  // the session failed with it
    }
    {
        SCOPED_TRACE("a failing read");
        Gate held(Gate::Mode::holdUntilCancelled, 3);
        gate = &held;
        AsrManager manager(ASRConfig::defaultConfig(), *gatedModels_);
        ChunkProcessor processor{.sampleSource = std::make_shared<FailingSource>(audio),
                                 .totalSamples = std::int64_t(audio.size())};
        std::exception_ptr error = failureOf([&] {
            processor.process(manager, std::chrono::steady_clock::now(), nullptr, std::nullopt);
        });
        EXPECT_EQ(messageOf(error), "the source could not be read");
        EXPECT_EQ(held.live, 0);
        EXPECT_EQ(held.ended, 3);
    }
    {
        SCOPED_TRACE("a cancelled caller");
        Gate held(Gate::Mode::holdUntilCancelled);
        gate = &held;
        AsrManager manager(ASRConfig::defaultConfig(), *gatedModels_);
        foundation::TaskGroup<int> caller;
        caller.addTask([&] {
            TdtDecoderState state = TdtDecoderState::make(2);
            manager.transcribe(audio, state);
            return 0;
        });
        held.await([&] { return held.live >= 4; });
        caller.cancelAll();
        std::exception_ptr error = failureOf([&] { caller.next(); });
        EXPECT_TRUE(messageOf(error) == foundation::CancellationError().what());
        EXPECT_EQ(held.live, 0);
        EXPECT_EQ(held.ended, 4);
    }
}

}  // namespace
