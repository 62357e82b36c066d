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
// frame apart) separated by three silent frames, filling `frames` frames.
std::vector<Note> toneText(std::int64_t frames, unsigned seed) {
    std::mt19937 random(seed);
    const auto& tones = tessel::toymodels::tones();
    std::vector<Note> notes;
    std::int64_t at = 2;
    while (true) {
        const int length = 1 + int(random() % 3);
        std::int64_t end = at;
        std::vector<Note> word;
        for (int k = 0; k < length; ++k) {
            const int band = k == 0 ? int(random() % 15) : 15 + int(random() % 15);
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

class LongAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new testsupport::ScratchFolder;
        models_ = new AsrModels(AsrModels::loadLocal(scratch_->modelSet("plain")));
    }
    static void TearDownTestSuite() {
        foundation::waitForDetached();
        delete models_;
        delete scratch_;
    }
    void SetUp() override {
        foundation::logcontrol::clear();
        unsetenv("TDT_EMISSION_DELAY_FRAMES");
    }
    void TearDown() override { foundation::waitForDetached(); }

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
};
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

}  // namespace
