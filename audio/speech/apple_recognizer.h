#pragma once
// The system speech recogniser of macOS 26, opened for one installed language: transcribes
// 16 kHz mono float samples by converting them to the format the platform's analyser prefers,
// analysing them in one pass and joining the results into the speech result text. Every
// function may be called from any thread outside the task runtime; open and transcribe block
// their caller while the platform works.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/speech/handles.h"
#include "base/mutex.h"
#include "platform/speech/audio_conversion.h"
#include "platform/speech/speech.h"

namespace tessel::speech {

class AppleRecognizer {
public:
    AppleRecognizer(::speech::Locale locale, ::speech::AVAudioFormat format)
        : locale(std::move(locale)), format(format) {}

    const ::speech::Locale locale;         // the supported locale found at open
    const ::speech::AVAudioFormat format;  // every transcription converts to it

    // The result text of the last successful transcription and the mean confidence of the last
    // completed analysis. Guarded, since calls on one handle may overlap although the JVM does
    // not mean them to; the guard is held only for the copy.
    void setResult(std::string text) EXCLUDES(mutex_);
    std::int32_t writeResult(char* buffer, std::int32_t capacity) const EXCLUDES(mutex_);
    void setConfidence(double confidence) EXCLUDES(mutex_);
    double confidence() const EXCLUDES(mutex_);

private:
    mutable Mutex mutex_;
    std::string result_ GUARDED_BY(mutex_);
    double confidence_ GUARDED_BY(mutex_) = 0;
};

// The warm-up at open: half a second of silence.
inline constexpr std::size_t appleWarmUpSamples = 8000;
// Room the converter gets beyond the converted length, in frames.
inline constexpr std::uint32_t conversionHeadroomFrames = 1024;

namespace AppleSpeech {

// A recogniser for an installed language, with an empty result and confidence 0. Raises
// SpeechFailure with the texts of the failure table (unavailable, unsupported, not installed,
// no audio format).
std::shared_ptr<AppleRecognizer> open(const std::string& language);
// The samples as a buffer of the target format, converted in one call. Raises SpeechFailure
// ("could not prepare the audio", "could not convert the audio", "audio conversion failed") or
// the converter's own error.
std::shared_ptr<::speech::AVAudioPCMBuffer> convert(const std::vector<float>& samples,
                                                    const ::speech::AVAudioFormat& target);
// One analysis of the samples: the speech result text; the mean confidence is stored in the
// recogniser. A failure leaves the confidence as it was.
std::string transcribe(AppleRecognizer& recognizer, const std::vector<float>& samples);

}  // namespace AppleSpeech

// The C interface's module functions (see apple_c_interface.h).
std::int32_t nbAppleSpeechOpen(const char* language);
std::int32_t nbAppleSpeechTranscribe(std::int32_t handle, const float* samples, std::int32_t count);
std::int32_t nbAppleSpeechResult(std::int32_t handle, char* buffer, std::int32_t capacity);
double nbAppleSpeechConfidence(std::int32_t handle);
void nbAppleSpeechClose(std::int32_t handle);

}  // namespace tessel::speech
