#pragma once
// The tone language of the toy speech models: each of 32 tokens owns one tone band, and a
// script of (token, onset frame, hold) renders to 16 kHz mono audio. README.md describes it for
// people who write scripts by hand.

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::toymodels {

constexpr int sampleRate = 16000;
constexpr int samplesPerFrame = 1280;  // one encoder frame, 0.08 s
constexpr int toneCount = 32;
constexpr int vocabularySize = 8192;  // ids 0 to 8191; 8192 is the blank
constexpr int blankId = 8192;

struct Tone {
    int band;              // 0 ..< toneCount
    double frequency;      // Hz: 500 + 200 x band
    std::int32_t tokenId;  // the vocabulary id the models decode it to
    std::string piece;     // the vocabulary piece of that id
};

// The 32 tones in band order.
const std::vector<Tone>& tones();
// The tone of a vocabulary id, or null when the id has none.
const Tone* toneOfToken(std::int32_t tokenId);
// The piece of every vocabulary id 0 ..< 8192 (tone pieces, "!" at 8020, fillers elsewhere).
std::vector<std::string> vocabularyPieces();

// One scripted token: the tone of `tokenId` sounds from frame `onset` for `hold` frames.
struct Note {
    std::int32_t tokenId;
    std::int64_t onset;
    std::int64_t hold = 1;
};

// Renders the notes into `totalSamples` samples (0 for just long enough, plus one silent
// frame). Throws std::invalid_argument for an id without a tone, a hold below 1, notes out of
// order or overlapping, a token that follows itself without a silent frame between, or notes
// that do not fit.
std::vector<float> render(const std::vector<Note>& notes, std::int64_t totalSamples = 0);

// Reads a script: one note per line, "<token id> <onset frame> <hold frames>"; blank lines and
// lines starting with '#' are skipped. Throws std::invalid_argument naming the bad line.
std::vector<Note> parseScript(const std::string& text);

}  // namespace tessel::toymodels
