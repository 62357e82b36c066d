/*
 * Opens the system speech transcriber for an installed language, turns the front's 16 kHz samples
 * into the format it wants, and transcribes them behind a handle. nbAppleSpeechOpen builds an
 * AppleRecognizer through AppleSpeech::open, warms it with a silent transcription and only then
 * registers it in appleRecognizers(). Each nbAppleSpeechTranscribe copies the samples and converts
 * them. It then runs a fresh analyser whose results a detached task collects, and joins those
 * results into the text and confidence. The confidence is set on the recognizer there; the text
 * goes through keepResult, and readers take both under the recognizer's mutex.
 */
#include "audio/speech/apple_recognizer.h"

#include <cmath>
#include <exception>
#include <future>
#include <limits>

#include "audio/jni/string_out.h"
#include "audio/speech/apple_assets.h"
#include "audio/speech/apple_results.h"
#include "audio/speech/errors.h"
#include "audio/speech/kept_result.h"
#include "audio/speech/result_text.h"
#include "platform/foundation/tasks.h"

namespace tessel::speech {

using ::speech::AVAudioCommonFormat;
using ::speech::AVAudioConverter;
using ::speech::AVAudioConverterInputStatus;
using ::speech::AVAudioConverterOutputStatus;
using ::speech::AVAudioFormat;
using ::speech::AVAudioPCMBuffer;
using ::speech::SpeechTranscriber;

namespace {

// The front's samples: 16 kHz mono 32-bit float, not interleaved.
constexpr double sourceRate = 16000;

// The largest frame capacity a PCM buffer can be asked for.
constexpr std::uint64_t largestFrameCapacity = std::numeric_limits<std::uint32_t>::max();

}  // namespace

void AppleRecognizer::setResult(std::string text) {
    MutexLock lock(mutex_);
    // The swap moves the new text in while the lock is held; the old text, now in the parameter,
    // is freed after the lock is released.
    result_.swap(text);
}

std::int32_t AppleRecognizer::writeResult(char* buffer, std::int32_t capacity) const {
    std::string copy;
    {
        MutexLock lock(mutex_);
        // Copied under the lock and written after it is released, so writing into the caller's
        // buffer holds no lock.
        copy = result_;
    }
    return jni::write(copy, buffer, capacity);
}

void AppleRecognizer::setConfidence(double confidence) {
    MutexLock lock(mutex_);
    confidence_ = confidence;
}

double AppleRecognizer::confidence() const {
    MutexLock lock(mutex_);
    return confidence_;
}

namespace AppleSpeech {

std::shared_ptr<AppleRecognizer> open(const std::string& language) {
    if (!SpeechTranscriber::isAvailable())
        throw SpeechFailure("speech transcription unavailable on this Mac");
    const std::optional<::speech::Locale> supported =
        SpeechTranscriber::supportedLocale(::speech::Locale(language));
    if (!supported) throw SpeechFailure("unsupported language " + language);
    const std::string identifier = supported->bcp47Identifier();
    // The assets must be installed, judged exactly as the status answer judges them.
    if (status(language) != statusInstalled)
        throw SpeechFailure("language " + identifier + " not installed");
    const std::optional<AVAudioFormat> format =
        ::speech::SpeechAnalyzer::bestAvailableAudioFormat({transcriberModule(*supported)});
    if (!format) throw SpeechFailure("no audio format for " + identifier);
    return std::make_shared<AppleRecognizer>(*supported, *format);
}

std::shared_ptr<AVAudioPCMBuffer> convert(const std::vector<float>& samples,
                                          const AVAudioFormat& target) {
    const std::optional<AVAudioFormat> source =
        AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, sourceRate, 1, false);
    if (!source || samples.size() > largestFrameCapacity)
        throw SpeechFailure("could not prepare the audio");
    // The narrowing cannot lose frames, since sizes above the largest frame capacity were refused
    // just above.
    const auto count = std::uint32_t(samples.size());
    // A buffer cannot be empty: an empty input gets room for one frame and holds none.
    std::shared_ptr<AVAudioPCMBuffer> input = AVAudioPCMBuffer::make(*source, std::max(count, 1u));
    if (!input) throw SpeechFailure("could not prepare the audio");
    input->setFrameLength(count);
    std::copy(samples.begin(), samples.end(), input->floatChannelData()[0]);
    // No converter is needed when the transcriber's format is the source format itself.
    if (target == *source) return input;

    const std::unique_ptr<AVAudioConverter> converter = AVAudioConverter::make(*source, target);
    if (!converter) throw SpeechFailure("could not convert the audio");
    // Worked out in 64 bits and checked: a length whose frames do not fit a buffer is refused,
    // never wrapped around into a buffer too small for the audio.
    const double converted = std::floor(target.sampleRate / sourceRate * double(count));
    // The negated comparison also refuses a NaN. For example, with a 48 kHz target and 16000
    // samples, floor(3 × 16000) gives 48000 frames, plus conversionHeadroomFrames.
    if (!(converted <= double(largestFrameCapacity - conversionHeadroomFrames)))
        throw SpeechFailure("could not convert the audio");
    const std::uint64_t capacity = std::uint64_t(converted) + conversionHeadroomFrames;
    std::shared_ptr<AVAudioPCMBuffer> output =
        AVAudioPCMBuffer::make(target, std::uint32_t(capacity));
    if (!output) throw SpeechFailure("could not convert the audio");

    bool handed = false;
    std::exception_ptr error;
    // The input callback hands over the whole input on its first call and answers end of stream on
    // every later one, so the audio is fed to the converter exactly once.
    const AVAudioConverterOutputStatus status = converter->convert(
        *output, &error, [&](std::uint32_t, AVAudioConverterInputStatus* inputStatus) {
            if (handed) {
                *inputStatus = AVAudioConverterInputStatus::endOfStream;
                return std::shared_ptr<AVAudioPCMBuffer>();
            }
            handed = true;
            *inputStatus = AVAudioConverterInputStatus::haveData;
            return input;
        });
    // A platform error the converter reported is rethrown as it was; without one, a generic
    // failure is raised.
    if (status == AVAudioConverterOutputStatus::error) {
        if (error) std::rethrow_exception(error);
        throw SpeechFailure("audio conversion failed");
    }
    return output;
}

std::string transcribe(AppleRecognizer& recognizer, const std::vector<float>& samples) {
    std::shared_ptr<AVAudioPCMBuffer> buffer = convert(samples, recognizer.format);
    auto module = transcriberModule(recognizer.locale);
    // A new module and analyser are made for each call; the recognizer keeps only the locale and
    // format between calls.
    auto analyzer = std::make_unique<::speech::SpeechAnalyzer>(std::vector{module});

    // The collector reads the results to their end on its own task, while the analysis runs.
    using Results = std::vector<SpeechTranscriber::Result>;
    auto collected = std::make_shared<std::promise<Results>>();
    std::future<Results> results = collected->get_future();
    // The results sequence moves into the task and is read to its end. The promise is shared so
    // that it lives as long as the task, and a throw in the task reaches the waiting future.
    foundation::detach([sequence = module->results(), collected]() mutable {
        try {
            Results all;
            while (std::optional<SpeechTranscriber::Result> result = sequence.next())
                all.push_back(std::move(*result));
            collected->set_value(std::move(all));
        } catch (...) {
            collected->set_exception(std::current_exception());
        }
    });

    ::speech::AnalyzerInputStream inputs;
    // The one converted buffer is the whole input, and finishing the stream tells the analysis
    // that no more audio follows.
    inputs.yield({std::move(buffer)});
    inputs.finish();
    try {
        const std::optional<::speech::CMTime> last = analyzer->analyzeSequence(inputs);
        // With a last audio time, the analysis is finalised up to it; without one, the analyser is
        // cancelled. Either way the analysis finishes, which lets the collector's sequence end.
        if (last)
            analyzer->finalizeAndFinish(*last);
        else
            analyzer->cancelAndFinishNow();
    } catch (...) {
        // A failed analyser must still end the results, or the collector would wait for good.
        analyzer->cancelAndFinishNow();
        throw;
    }
    // Waits for the collector, and an exception it hit is rethrown here.
    const JoinedResults joined = joinResults(results.get());
    recognizer.setConfidence(joined.confidence);
    return encode(joined.transcript, joined.tokens);
}

}  // namespace AppleSpeech

std::int32_t nbAppleSpeechOpen(const char* language) {
    if (!systemHasTranscriber()) {
        setLastError(requiresMacOS26);
        return -1;
    }
    if (language == nullptr) {
        setLastError("no language given");
        return -1;
    }
    try {
        const std::string text(language);
        auto recognizer = foundation::blocking([&] { return AppleSpeech::open(text); });
        // A silent transcription of appleWarmUpSamples zeros warms the recognizer before its
        // handle is handed out; if it fails, the open fails and nothing is registered.
        foundation::blocking([&] {
            AppleSpeech::transcribe(*recognizer, std::vector<float>(appleWarmUpSamples, 0.0f));
        });
        // A handle of 0 is taken to mean that none is left.
        const std::int32_t handle = appleRecognizers().add(std::move(recognizer));
        if (handle == 0) {
            setLastError("no recognizer handle left");
            return -1;
        }
        return handle;
    } catch (...) {
        setLastError(describe(std::current_exception()));
        return -1;
    }
}

std::int32_t nbAppleSpeechTranscribe(std::int32_t handle, const float* samples,
                                     std::int32_t count) {
    if (!systemHasTranscriber()) {
        setLastError(requiresMacOS26);
        return -1;
    }
    const std::shared_ptr<AppleRecognizer> recognizer = appleRecognizers().get(handle);
    if (!recognizer) {
        setLastError("unknown recognizer " + std::to_string(handle));
        return -1;
    }
    // The count is checked after the handle, so an unknown handle is reported first.
    if (count < 0) {
        setLastError("negative sample count " + std::to_string(count));
        return -1;
    }
    // A null pointer is accepted only with a count of 0, which copies nothing.
    if (samples == nullptr && count > 0) {
        setLastError("no samples for a count of " + std::to_string(count));
        return -1;
    }
    try {
        // Copied before any work: the caller's memory is not read after the call returns.
        const std::vector<float> copy(samples, samples + count);
        std::string text =
            foundation::blocking([&] { return AppleSpeech::transcribe(*recognizer, copy); });
        return keepResult(*recognizer, std::move(text));
    } catch (...) {
        setLastError(describe(std::current_exception()));
        return -1;
    }
}

std::int32_t nbAppleSpeechResult(std::int32_t handle, char* buffer, std::int32_t capacity) {
    const std::shared_ptr<AppleRecognizer> recognizer = appleRecognizers().get(handle);
    // No last error is set for an unknown handle here, unlike transcribe.
    if (!recognizer) return -1;
    return recognizer->writeResult(buffer, capacity);
}

double nbAppleSpeechConfidence(std::int32_t handle) {
    const std::shared_ptr<AppleRecognizer> recognizer = appleRecognizers().get(handle);
    return recognizer ? recognizer->confidence() : 0.0;
}

void nbAppleSpeechClose(std::int32_t handle) {
    appleRecognizers().remove(handle);
}

}  // namespace tessel::speech
