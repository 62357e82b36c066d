// The long-audio path end to end on the toy models: scripted tone texts decode to exactly
// their tokens across every seam, and a word that both windows of a seam lose comes back
// through the seam repair alone; windows run four at a time and merge in window order
// whatever order they finish in; a failing window, a failing read and a cancelled caller end
// the transcription only after every window has ended.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <nlohmann/json.hpp>
#include <random>

#include "audio/canorus/asr_error.h"
#include "audio/canorus/chunk_processor.h"
#include "audio/canorus/testing/test_support.h"
#include "base/mutex.h"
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
    const int together;          // windows held until all of them are in (or they are cancelled)
    const float marker = 1e-4f;  // sample 0 of the input, which only window 0 starts with

    tessel::Mutex mutex;
    tessel::CondVar changed;
    // Guarded by mutex; not declared so, because the awaited predicates and the checks after
    // every window has ended read them in lambdas and test bodies the analysis cannot follow.
    int live = 0, arrived = 0, ended = 0, maxLive = 0;

    void enter() {
        std::stop_callback wake(foundation::currentStopToken(), [&] {
            tessel::MutexLock lock(mutex);
            changed.signalAll();
        });
        tessel::MutexLock lock(mutex);
        ++live;
        maxLive = std::max(maxLive, live);
        ++arrived;
        changed.signalAll();
        while (!(arrived >= together || foundation::isCancelled())) changed.wait(mutex);
    }
    void leave() {
        tessel::MutexLock lock(mutex);
        --live;
        ++ended;
        changed.signalAll();
    }
    template <typename P>
    void await(P predicate) {
        tessel::MutexLock lock(mutex);
        while (!predicate()) changed.wait(mutex);
    }
    void awaitCancellation() {
        std::stop_callback wake(foundation::currentStopToken(), [&] {
            tessel::MutexLock lock(mutex);
            changed.signalAll();
        });
        tessel::MutexLock lock(mutex);
        while (!foundation::isCancelled()) changed.wait(mutex);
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

// Like a real model, which loses words at the edges of what it is given, the edge-deaf
// preprocessor does not hear the tone of `deafFrequency` Hz within `deafSamples` samples of
// either end of its audio (repair windows included). A word of that tone in the middle of a
// seam's overlap is thus lost by both windows.
std::atomic<double> deafFrequency{0};
std::atomic<std::int64_t> deafSamples{0};

// The amplitude of the `frequency` Hz component of a block (Goertzel).
double amplitudeAt(const float* block, std::int64_t count, double frequency) {
    const double w = 2 * M_PI * frequency / 16000.0, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const double s0 = block[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2 * std::sqrt(std::max(s1 * s1 + s2 * s2 - c * s1 * s2, 0.0)) / double(count);
}

class EdgeDeafPreprocessor : public coreml::Architecture {
public:
    explicit EdgeDeafPreprocessor(std::unique_ptr<coreml::Architecture> inner)
        : inner_(std::move(inner)) {}
    std::map<std::string, std::shared_ptr<coreml::MLMultiArray>> predict(
        const coreml::MLFeatureProvider& inputs) const override {
        const coreml::MLMultiArray& signal = coreml::inputArray(inputs, "audio_signal");
        std::vector<float> samples = coreml::readFloats(signal);
        const std::int64_t length =
            std::min<std::int64_t>(coreml::readScalar(coreml::inputArray(inputs, "audio_length")),
                                   std::int64_t(samples.size()));
        // Blocks of 1280 from both ends; a block holding the tone is silenced with its
        // neighbours, so no cut piece of the note is left to be heard as an onset.
        constexpr std::int64_t block = 1280;
        std::vector<std::pair<std::int64_t, std::int64_t>> muted;
        for (std::int64_t at = 0; at < length; at += block) {
            const std::int64_t count = std::min(block, length - at);
            const bool nearEdge = at < deafSamples || at + count > length - deafSamples;
            if (nearEdge && amplitudeAt(&samples[std::size_t(at)], count, deafFrequency) > 0.02)
                muted.emplace_back(std::max<std::int64_t>(at - block, 0),
                                   std::min(at + count + block, length));
        }
        for (auto [from, to] : muted) std::fill(samples.begin() + from, samples.begin() + to, 0.0f);
        std::map<std::string, coreml::MLFeatureValue> values;
        for (const std::string& name : inputs.featureNames())
            values.emplace(name, *inputs.featureValue(name));
        values.insert_or_assign("audio_signal", coreml::MLFeatureValue(coreml::makeFloatArray(
                                                    signal.shape(), samples)));
        return inner_->predict(coreml::MLDictionaryFeatureProvider(std::move(values)));
    }

private:
    std::unique_ptr<coreml::Architecture> inner_;
};

class LongAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new testsupport::ScratchFolder;
        models_ = new AsrModels(AsrModels::loadLocal(scratch_->modelSet("plain")));
        gatedModels_ = new AsrModels(withPreprocessor<GatedPreprocessor>("gated"));
        deafModels_ = new AsrModels(withPreprocessor<EdgeDeafPreprocessor>("edge_deaf"));
    }
    static void TearDownTestSuite() {
        foundation::waitForDetached();
        delete models_;
        delete gatedModels_;
        delete deafModels_;
        coreml::control::unregisterKind("long_audio_gated_preprocessor");
        coreml::control::unregisterKind("long_audio_edge_deaf_preprocessor");
        delete scratch_;
    }
    // The toy set with `Wrapper` in front of the toy preprocessor.
    template <typename Wrapper>
    static AsrModels withPreprocessor(const std::string& name) {
        const std::filesystem::path set = scratch_->modelSet(name);
        const std::filesystem::path manifest = set / "Preprocessor.mlmodelc" / "manifest.json";
        nlohmann::json json = nlohmann::json::parse(std::ifstream(manifest));
        const std::string kind = "long_audio_" + name + "_preprocessor";
        json["kind"] = kind;
        std::ofstream(manifest) << json.dump();
        coreml::control::registerKind(
            kind, [](const coreml::Manifest& manifest, const coreml::Weights& weights) {
                return std::make_unique<Wrapper>(
                    coreml::builtInArchitectures().at("preprocessor")(manifest, weights));
            });
        return AsrModels::loadLocal(set);
    }
    void SetUp() override {
        foundation::logcontrol::clear();
        unsetenv("TDT_EMISSION_DELAY_FRAMES");
    }
    void TearDown() override {
        foundation::waitForDetached();
        gate = nullptr;
        deafSamples = 0;
        deafFrequency = 0;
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
            ADD_FAILURE() << ids.size() << " tokens for " << notes.size() << "; last " << ids.back()
                          << "@" << frames.back() << ", last note " << notes.back().tokenId << "@"
                          << notes.back().onset;
        Ids onsets;
        for (const Note& note : notes) onsets.push_back(note.onset);
        EXPECT_EQ(frames, onsets);
    }

    static testsupport::ScratchFolder* scratch_;
    static AsrModels* models_;
    static AsrModels* gatedModels_;
    static AsrModels* deafModels_;
};
AsrModels* LongAudio::deafModels_ = nullptr;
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

TEST_F(LongAudio, AWordLostAtASeamIsRecoveredOnlyByTheRepair) {
    // The 60 s text without the planted tone, a hole of silence around the first seam and
    // the planted word in its middle: held 8 frames, so the gap holds over 0.5 s of sound.
    const tessel::toymodels::Tone& planted = tessel::toymodels::tones()[0];
    const Note word{planted.tokenId, 162, 8};
    std::vector<Note> notes;
    for (const Note& note : toneText(750, 7))
        if (note.tokenId != planted.tokenId && (note.onset < 150 || note.onset >= 190))
            notes.push_back(note);
    notes.insert(std::find_if(notes.begin(), notes.end(),
                              [&](const Note& note) { return note.onset > word.onset; }),
                 word);
    const std::vector<float> audio = tessel::toymodels::render(notes, 960000);
    deafFrequency = planted.frequency;
    deafSamples = 96000;

    // The word lies in the overlap of windows 0 and 1, within 6 s of the end of one and the
    // start of the other, and in no other window.
    {
        AsrManager manager(ASRConfig::defaultConfig(), *deafModels_);
        const ChunkLayoutPlanner processor =
            ChunkProcessor{.sampleSource = std::make_shared<ArrayAudioSampleSource>(audio),
                           .totalSamples = std::int64_t(audio.size())}
                .layoutPlanner();
        const auto version = manager.asrModels()->version;
        const auto layout = processor.chunkLayout(manager.melChunkContext(), version);
        const auto starts = processor.chunkStarts(layout, manager.melChunkContext(), version);
        const auto first = processor.windowExtent(0, starts[0].start, starts[0], layout,
                                                  processor.knownSpeechEnd(version));
        const auto second = processor.windowExtent(1, starts[1].start, starts[1], layout,
                                                   processor.knownSpeechEnd(version));
        const auto third = processor.windowExtent(2, starts[2].start, starts[2], layout,
                                                  processor.knownSpeechEnd(version));
        ASSERT_TRUE(first && second && third);
        const std::int64_t from = word.onset * 1280, to = (word.onset + word.hold) * 1280;
        EXPECT_GT(from, first->end - deafSamples);
        EXPECT_LT(to, second->readStart + deafSamples);
        EXPECT_GT(from, second->readStart);
        EXPECT_LT(to, first->end);
        EXPECT_GT(third->readStart, to);
    }

    std::vector<Note> lost = notes;
    lost.erase(std::find_if(lost.begin(), lost.end(),
                            [&](const Note& note) { return note.onset == word.onset; }));
    ASRConfig config = ASRConfig::defaultConfig();
    config.seamGapRepair = false;
    {
        SCOPED_TRACE("without the repair");
        AsrManager manager(config, *deafModels_);
        TdtDecoderState state = TdtDecoderState::make(2);
        expectTranscript(manager.transcribe(audio, state), lost);
    }
    {
        SCOPED_TRACE("with the repair");
        foundation::logcontrol::clear();
        AsrManager manager(ASRConfig::defaultConfig(), *deafModels_);
        TdtDecoderState state = TdtDecoderState::make(2);
        expectTranscript(manager.transcribe(audio, state), notes);
        std::vector<std::string> repairs;
        for (const auto& entry : foundation::logcontrol::entries())
            if (entry.message.starts_with("Seam-gap repair")) repairs.push_back(entry.message);
        EXPECT_EQ(repairs, std::vector<std::string>{
                               "Seam-gap repair: recovered 1 tokens in 11.84s\u201315.20s gap"});
    }
}

}  // namespace
