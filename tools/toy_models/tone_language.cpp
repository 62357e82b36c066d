/*
 * Defines the 32 tones of the tone language and the vocabulary around them, and turns scripts into
 * audio. The tone table is built once, on the first call to tones(), and toneOfToken,
 * vocabularyPieces and render all look tones up through it. parseScript turns text lines into
 * notes. render first checks the notes' order and spacing, then writes each note as a sine burst
 * with raised-cosine edges into an otherwise silent buffer, starting at onset × samplesPerFrame.
 */
#include "tools/toy_models/tone_language.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace tessel::toymodels {
namespace {

// Peak sample value. Notes may not overlap, so no samples are ever summed and the output stays
// within ±0.25.
constexpr double amplitude = 0.25;
constexpr int rampSamples = 80;  // 5 ms raised-cosine edges keep a tone's energy in its band

// Pieces in band order. Bands 0–14 begin a word (U+2581 prefix), 15–29 continue one, and the last
// two are punctuation. makeTones indexes this table by band.
const char* const syllables[] = {
    "\u2581ka", "\u2581lo", "\u2581mi", "\u2581nu", "\u2581pe", "\u2581ri", "\u2581so", "\u2581tu",
    "\u2581va", "\u2581ze", "\u2581ba", "\u2581do", "\u2581fi", "\u2581gu", "\u2581he", "na",
    "ko",       "li",       "mu",       "pa",       "re",       "si",       "to",       "vu",
    "ya",       "n",        "s",        "t",        "r",        "l",        ".",        "?"};

std::vector<Tone> makeTones() {
    std::vector<Tone> result;
    for (int band = 0; band < toneCount; ++band) {
        // Ids spread over the vocabulary; the last two are the full stop and question mark at
        // the ids where the model family keeps sentence-final punctuation.
        std::int32_t id = band < 30 ? 200 + 211 * band : (band == 30 ? 7883 : 7956);
        // Band 0 sounds at 500 Hz and band 31 at 500 + 6200 = 6700 Hz, below the 8 kHz Nyquist
        // limit of 16 kHz audio.
        result.push_back({band, 500.0 + 200.0 * band, id, syllables[band]});
    }
    return result;
}

}  // namespace

const std::vector<Tone>& tones() {
    // A function-local static, initialised once (thread-safely since C++11) and alive for the
    // whole program, so references and the pointers from toneOfToken stay valid.
    static const std::vector<Tone> all = makeTones();
    return all;
}

const Tone* toneOfToken(std::int32_t tokenId) {
    // A linear scan over the 32 tones. Any id without one, blankId included, gives null.
    for (const Tone& tone : tones())
        if (tone.tokenId == tokenId) return &tone;
    return nullptr;
}

std::vector<std::string> vocabularyPieces() {
    std::vector<std::string> pieces(vocabularySize);
    for (int id = 0; id < vocabularySize; ++id)
        pieces[std::size_t(id)] = "\u2581w" + std::to_string(id);
    // 8020 belongs to no tone, so "!" is in the vocabulary, but render refuses it as a note.
    pieces[8020] = "!";
    for (const Tone& tone : tones()) pieces[std::size_t(tone.tokenId)] = tone.piece;
    return pieces;
}

std::vector<float> render(const std::vector<Note>& notes, std::int64_t totalSamples) {
    std::int64_t end = 0;
    const Note* previous = nullptr;
    for (const Note& note : notes) {
        if (!toneOfToken(note.tokenId))
            throw std::invalid_argument("token " + std::to_string(note.tokenId) + " has no tone");
        if (note.hold < 1 || note.onset < 0) throw std::invalid_argument("bad onset or hold");
        // Each note is checked only against the one before it. That is enough because each onset
        // must be at or past the previous end, so onsets strictly increase.
        if (previous) {
            std::int64_t previousEnd = previous->onset + previous->hold;
            if (note.onset < previousEnd)
                throw std::invalid_argument("notes overlap or are out of order at frame " +
                                            std::to_string(note.onset));
            // Two abutting notes of one token would sound as one continuous tone. At least one
            // silent frame must separate them.
            if (note.tokenId == previous->tokenId && note.onset == previousEnd)
                throw std::invalid_argument("a token follows itself without a silent frame at " +
                                            std::to_string(note.onset));
        }
        previous = &note;
        end = note.onset + note.hold;
    }
    // The default length adds one trailing silent frame. Example: {ka, 1, 2} ends at frame 3,
    // giving (3 + 1) × 1280 = 5120 samples. An empty script renders a single silent frame of 1280
    // samples.
    if (totalSamples == 0) totalSamples = (end + 1) * samplesPerFrame;
    if (end * samplesPerFrame > totalSamples)
        throw std::invalid_argument("the notes do not fit in the samples");

    std::vector<float> audio(std::size_t(totalSamples), 0.0f);
    for (const Note& note : notes) {
        const double step =
            2 * std::numbers::pi * toneOfToken(note.tokenId)->frequency / sampleRate;
        const std::int64_t first = note.onset * samplesPerFrame;
        const std::int64_t count = note.hold * samplesPerFrame;
        // The phase restarts at zero for each note. The gain rises over the first 80 samples and
        // falls over the last 80, so a one-frame note (1280 samples) is at full gain for 1120 of
        // them.
        for (std::int64_t i = 0; i < count; ++i) {
            double edge = std::min<double>(
                {1.0, double(i) / rampSamples, double(count - 1 - i) / rampSamples});
            // Half a cosine period maps edge 0..1 to gain 0..1 smoothly, with zero slope at both
            // ends.
            double gain = 0.5 - 0.5 * std::cos(std::numbers::pi * edge);
            audio[std::size_t(first + i)] = float(amplitude * gain * std::sin(step * double(i)));
        }
    }
    return audio;
}

std::vector<Note> parseScript(const std::string& text) {
    std::vector<Note> notes;
    std::istringstream lines(text);
    std::string line;
    // number counts every line, including skipped ones, so the error names the line as it appears
    // in the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        std::size_t start = line.find_first_not_of(" \t\r");
        // std::getline strips only '\n'. Including '\r' in the whitespace set makes blank CRLF
        // lines skip too, and '#' counts as a comment even after leading whitespace.
        if (start == std::string::npos || line[start] == '#') continue;
        std::istringstream fields(line);
        Note note{};
        std::string rest;
        // A missing or non-numeric field fails the first extraction. The second read succeeds only
        // if a fourth field exists, so trailing text is refused as well.
        if (!(fields >> note.tokenId >> note.onset >> note.hold) || (fields >> rest))
            throw std::invalid_argument("script line " + std::to_string(number) +
                                        " is not \"<token id> <onset frame> <hold frames>\"");
        notes.push_back(note);
    }
    return notes;
}

}  // namespace tessel::toymodels
