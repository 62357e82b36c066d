#pragma once
// Test control of the simulated Speech framework. Deliverables never include this header.
//
// Every function is thread-safe. reset() brings back the first state: the transcriber available
// (from macOS 26 on; the version is platform/foundation's), no supported and no installed
// locales, no installation running, the best audio format 16 kHz mono 32-bit float not
// interleaved, no words to hear, nothing scripted, nothing failing.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech/audio_conversion.h"
#include "platform/speech/speech.h"

namespace speech::control {

// ---- Locales ----------------------------------------------------------------------------------

void setAvailable(bool available);

// A supported locale: a requested locale is equivalent to it when its BCP-47 identifier is the
// supported one or one of the equivalents (compared as written, "-" and "_" alike).
struct SupportedLocale {
    std::string identifier;
    std::vector<std::string> equivalents;
};
void setSupportedLocales(std::vector<SupportedLocale> locales);
void setInstalledLocales(std::vector<std::string> identifiers);

// ---- Assets -----------------------------------------------------------------------------------

// From now on, reserving a locale throws (false: answers true again).
void failReservation(bool fail);
// The next installation request fails with the description (none: requests succeed again).
void failInstallationRequest(std::optional<std::string> description);

// Installations whose download runs: requested and not yet completed or failed, oldest first.
std::vector<std::string> runningInstallations();
// Waits until at least `count` downloads run; false when the timeout passed first.
bool waitForRunningInstallations(std::size_t count, std::chrono::milliseconds timeout);
// Sets the fraction completed of every running download (any double, NaN included).
void setInstallationProgress(double fraction);
// Ends the oldest running download: installed (its locale joins the installed ones) or failed
// with the description. False when none runs.
bool completeInstallation();
bool failInstallation(const std::string& description);

// ---- Audio ------------------------------------------------------------------------------------

// The format bestAvailableAudioFormat answers (none: it offers none).
void setBestAudioFormat(std::optional<AVAudioFormat> format);

// What the next buffer creations, converter creations or conversions do: fail (count of the
// next ones, buffers after letting `after` of them succeed), or report an error (a description,
// or none for an error without one).
void failNextBufferCreations(int count, int after = 0);
void failNextConverterCreations(int count);
struct ConversionFailure {
    std::optional<std::string> description;
};
void failNextConversion(std::optional<ConversionFailure> failure);

// ---- What the analyser hears -----------------------------------------------------------------

// A run of a scripted result.
struct Run {
    std::string text;
    std::optional<double> confidence;
    // Start and duration in seconds; none: the run has no time range.
    std::optional<std::pair<double, double>> timeRange;
};

// Words spoken into the audio: each sounding stretch of analysed audio (10 ms frames whose
// root-mean-square level over all channels reaches soundingLevel) becomes one result of one run:
// the next word, with the stretch's time range and the word's confidence. Stretches with no word
// left give nothing. The words are shared by every analysis until replaced.
inline constexpr double soundingLevel = 0.01;  // about -40 dBFS: tones, not a resampler's ripple
struct Word {
    std::string text;
    std::optional<double> confidence;
};
void setWords(std::vector<Word> words);

// One analysis scripted directly, taken by the next analyzeSequence in place of what the audio
// holds: its results (each the concatenation of its runs), then the end of the sequence or its
// failure, and a failure of analysis or of the finish.
struct ScriptedAnalysis {
    std::vector<std::vector<Run>> results;
    std::optional<std::string> sequenceError;  // the result sequence fails after the results
    std::optional<std::string> analysisError;  // analyzeSequence throws (after the results)
    std::optional<std::string> finishError;    // finalizeAndFinish throws
};
void scriptAnalysis(ScriptedAnalysis analysis);

// ---- What happened ----------------------------------------------------------------------------

struct AnalysisRecord {
    std::optional<AVAudioFormat> format;  // of the first input buffer; none without input
    std::size_t inputs = 0;
    std::size_t frames = 0;                 // over all inputs
    std::optional<double> finishedThrough;  // seconds, when finalizeAndFinish ended it
    bool cancelled = false;                 // cancelAndFinishNow ended it
};
// The analyses since the last reset, oldest first: the last 256 of them.
std::vector<AnalysisRecord> analyses();

// Fails the running downloads (so no caller waits for good), then the first state.
void reset();

}  // namespace speech::control
