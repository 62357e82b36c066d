// The echo processor over webrtc-audio-processing 0.3, the series Debian 12 ships. Replacing the
// series means replacing this file only.
//
// What the 0.3 series needs beyond the configuration itself:
// - Its forward stream answers kStreamParameterNotSetError on every frame unless a stream delay
//   was set for that frame, so a delay is set before each one. The canceller runs delay-agnostic
//   (it estimates the delay between the streams itself), so the reported value is 0.
// - The extended filter stays off, as in the series' defaults: the canceller is configured and
//   tested without it.
// - The delay setting and the stream calls may not interleave with another thread's frame, so
//   each processor serialises its frames.
// - Its float interfaces run only between 8 kHz and 384 kHz: below, they abort the process or
//   never return; such rates are answered with its bad-sample-rate code instead.
#include "audio/aec/echo_processor.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "base/mutex.h"

namespace tessel::aec {

static_assert(kUnspecifiedError == webrtc::AudioProcessing::kUnspecifiedError);
static_assert(kNullPointerError == webrtc::AudioProcessing::kNullPointerError);
static_assert(kBadSampleRateError == webrtc::AudioProcessing::kBadSampleRateError);
static_assert(kBadDataLengthError == webrtc::AudioProcessing::kBadDataLengthError);

namespace {
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 384000;
constexpr int kStreamDelayMs = 0;
}  // namespace

struct EchoProcessor::Library {
    // One frame at a time: delay, reverse and forward stream together.
    tessel::Mutex frameMutex_;
    std::unique_ptr<webrtc::AudioProcessing> apm;
};

EchoProcessor::EchoProcessor(std::unique_ptr<Library> library) : library_(std::move(library)) {}

EchoProcessor::~EchoProcessor() = default;

std::shared_ptr<EchoProcessor> EchoProcessor::create() {
    webrtc::Config config;
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(false));
    auto library = std::make_unique<Library>();
    library->apm.reset(webrtc::AudioProcessing::Create(config));
    if (!library->apm) return nullptr;
    if (library->apm->high_pass_filter()->Enable(true) != webrtc::AudioProcessing::kNoError ||
        library->apm->echo_cancellation()->Enable(true) != webrtc::AudioProcessing::kNoError) {
        return nullptr;
    }
    return std::shared_ptr<EchoProcessor>(new EchoProcessor(std::move(library)));
}

bool EchoProcessor::runsAt(int rate) {
    return rate >= kMinRate && rate <= kMaxRate;
}

int EchoProcessor::processFrame(int rate, const float* far, float* farOut, const float* near,
                                float* nearOut) {
    const webrtc::StreamConfig stream(rate, 1);
    const float* const farIn[] = {far};
    float* const farDest[] = {farOut};
    const float* const nearIn[] = {near};
    float* const nearDest[] = {nearOut};

    tessel::MutexLock lock(library_->frameMutex_);
    webrtc::AudioProcessing& apm = *library_->apm;
    int code = apm.ProcessReverseStream(farIn, stream, stream, farDest);
    if (code != webrtc::AudioProcessing::kNoError) return code;
    code = apm.set_stream_delay_ms(kStreamDelayMs);
    if (code != webrtc::AudioProcessing::kNoError) return code;
    return apm.ProcessStream(nearIn, stream, stream, nearDest);
}

}  // namespace tessel::aec
