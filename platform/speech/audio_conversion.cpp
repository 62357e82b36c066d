/*
 * Implements PCM formats, buffers and a converter that gathers input buffers from a block into one
 * float array per channel, mixes channels, resamples with libsoxr and writes the result as float32
 * or int16 samples. convert runs appendPlanar, mixChannels, resample and writeOutput in that
 * order, each passing a Planar to the next. One process-wide Failures record, guarded by its
 * mutex, holds pending injected failures. The buffer and converter factories and convert consume
 * those failures, and the control functions set or clear them.
 */
#include "platform/speech/audio_conversion.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "base/mutex.h"
#include "platform/speech/control.h"
#include "platform/speech/conversion_reset.h"

namespace speech {
namespace {

// Full scale of 16-bit samples: -32768 reads as -1.0, and 1.0 is written as 32767.
constexpr float int16Scale = 32768.0f;

// Pending injected failures shared by all threads; each count goes down by one as a failure is
// consumed, and buffersBeforeFailing is how many buffer creations still succeed before the buffer
// failures begin.
struct Failures {
    tessel::Mutex mutex_;
    int buffersBeforeFailing GUARDED_BY(mutex_) = 0;
    int buffers GUARDED_BY(mutex_) = 0;
    int converters GUARDED_BY(mutex_) = 0;
    std::optional<control::ConversionFailure> conversion GUARDED_BY(mutex_);
};

Failures& failures() {
    // Allocated once and never deleted, so no exit-time destructor ever runs on it.
    static auto* instance = new Failures;
    return *instance;
}

// Consumes one of the next failures counted in `counter`.
bool takeFailure(int Failures::*counter) {
    Failures& f = failures();
    tessel::MutexLock lock(f.mutex_);
    // The member pointer lets this one function count down any of the int counters under the same
    // lock.
    int& left = f.*counter;
    if (left <= 0) return false;
    --left;
    return true;
}

bool takeBufferFailure() {
    Failures& f = failures();
    tessel::MutexLock lock(f.mutex_);
    if (f.buffers <= 0) return false;
    // The successes before failing are only spent while failures are pending; e.g. after
    // failNextBufferCreations(2, 1), the first make succeeds, the next two fail, and later ones
    // succeed.
    if (f.buffersBeforeFailing > 0) {
        --f.buffersBeforeFailing;
        return false;
    }
    --f.buffers;
    return true;
}

std::optional<control::ConversionFailure> takeConversionFailure() {
    Failures& f = failures();
    tessel::MutexLock lock(f.mutex_);
    // A conversion failure fires once: reading it also clears it.
    return std::exchange(f.conversion, std::nullopt);
}

bool isConvertible(const AVAudioFormat& format) {
    return format.commonFormat == AVAudioCommonFormat::pcmFormatFloat32 ||
           format.commonFormat == AVAudioCommonFormat::pcmFormatInt16;
}

using Planar = std::vector<std::vector<float>>;

// Appends the buffer's frames to one float array per channel.
void appendPlanar(const AVAudioPCMBuffer& buffer, Planar& planar) {
    // Reads frameLength frames, not the capacity; `planar` must already hold at least channelCount
    // arrays.
    const AVAudioFormat& format = buffer.format();
    const std::uint32_t channels = format.channelCount;
    const std::uint32_t frames = buffer.frameLength();
    for (std::uint32_t c = 0; c < channels; ++c) {
        std::vector<float>& out = planar[c];
        out.reserve(out.size() + frames);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const std::size_t channel = format.isInterleaved ? 0 : c;
            // Interleaved samples sit in array 0 at frame*channels+channel, e.g. stereo frame 3,
            // channel 1 is index 7.
            const std::size_t index = format.isInterleaved ? std::size_t(i) * channels + c : i;
            if (const float* const* data = buffer.floatChannelData())
                out.push_back(data[channel][index]);
            else
                out.push_back(float(buffer.int16ChannelData()[channel][index]) / int16Scale);
        }
    }
}

// Equal counts pass through unchanged, mono output is the mean of all inputs (0.5 and -0.1 give
// 0.2), and any other count copies input channel c modulo the input count, so two inputs to three
// outputs give 0, 1, 0.
Planar mixChannels(Planar input, std::uint32_t outputChannels) {
    const std::size_t inputChannels = input.size();
    if (inputChannels == outputChannels) return input;
    // The frame count comes from channel 0; all channels are assumed to be the same length.
    const std::size_t frames = input.empty() ? 0 : input[0].size();
    Planar output(outputChannels);
    if (outputChannels == 1) {
        output[0].assign(frames, 0.0f);
        for (const auto& channel : input)
            for (std::size_t i = 0; i < frames; ++i) output[0][i] += channel[i];
        for (float& sample : output[0]) sample /= float(inputChannels);
        return output;
    }
    for (std::uint32_t c = 0; c < outputChannels; ++c) output[c] = input[c % inputChannels];
    return output;
}

// Resamples every channel with libsoxr in one pass (its one-shot call flushes the filter, so the
// output is aligned with the input and complete).
Planar resample(const Planar& input, double fromRate, double toRate, std::exception_ptr* error) {
    const std::size_t frames = input.empty() ? 0 : input[0].size();
    if (fromRate == toRate || frames == 0) {
        // No frames still yields one empty array per channel, so the channel-count check in
        // convert passes.
        if (frames == 0) return Planar(input.size());
        return input;
    }
    // Expected output length, rounded: 480 frames from 48000 to 16000 Hz give 160.
    const auto outputFrames = std::size_t(std::llround(double(frames) * toRate / fromRate));
    Planar output(input.size(), std::vector<float>(outputFrames));
    std::vector<const float*> in;
    std::vector<float*> out;
    for (std::size_t c = 0; c < input.size(); ++c) {
        in.push_back(input[c].data());
        out.push_back(output[c].data());
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t done = 0;
    const soxr_error_t failed =
        soxr_oneshot(fromRate, toRate, unsigned(input.size()), in.data(), frames, nullptr,
                     out.data(), outputFrames, &done, &io, &quality, nullptr);
    if (failed != nullptr) {
        if (error != nullptr)
            *error =
                std::make_exception_ptr(AudioConversionError(std::string("resampling: ") + failed));
        // An empty result is how convert detects the failure, through its channel-count check;
        // *error is already set here.
        return {};
    }
    // Trims each channel to the frames libsoxr actually produced.
    for (auto& channel : output) channel.resize(done);
    return output;
}

void writeOutput(const Planar& planar, AVAudioPCMBuffer& output) {
    const AVAudioFormat& format = output.format();
    const std::uint32_t channels = format.channelCount;
    const std::size_t frames =
        std::min<std::size_t>(planar.empty() ? 0 : planar[0].size(), output.frameCapacity());
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            const std::size_t channel = format.isInterleaved ? 0 : c;
            const std::size_t index = format.isInterleaved ? i * channels + c : i;
            const float sample = planar[c][i];
            if (float* const* data = output.floatChannelData()) {
                data[channel][index] = sample;
            } else {
                // NaN has no 16-bit value (its cast is undefined) and clamps to itself: silence.
                const float level = std::isnan(sample) ? 0.0f : sample;
                const float scaled =
                    std::clamp(std::round(level * int16Scale), -int16Scale, int16Scale - 1.0f);
                output.int16ChannelData()[channel][index] = std::int16_t(scaled);
            }
        }
    }
    // The frame length becomes the number of frames written, at most the capacity.
    output.setFrameLength(std::uint32_t(frames));
}

}  // namespace

std::optional<AVAudioFormat> AVAudioFormat::make(AVAudioCommonFormat commonFormat,
                                                 double sampleRate, std::uint32_t channels,
                                                 bool interleaved) {
    const bool pcm = commonFormat == AVAudioCommonFormat::pcmFormatFloat32 ||
                     commonFormat == AVAudioCommonFormat::pcmFormatFloat64 ||
                     commonFormat == AVAudioCommonFormat::pcmFormatInt16 ||
                     commonFormat == AVAudioCommonFormat::pcmFormatInt32;
    // Written as !(sampleRate > 0) so that NaN is rejected as well.
    if (!pcm || !(sampleRate > 0) || !std::isfinite(sampleRate) || channels == 0)
        return std::nullopt;
    return AVAudioFormat{commonFormat, sampleRate, channels, interleaved};
}

AVAudioPCMBuffer::AVAudioPCMBuffer(const AVAudioFormat& format, std::uint32_t frameCapacity)
    : format_(format), frameCapacity_(frameCapacity) {
    // Interleaved: one array of capacity*channels samples; otherwise channelCount arrays of
    // capacity samples each.
    const std::size_t arrays = format.isInterleaved ? 1 : format.channelCount;
    const std::size_t samples =
        std::size_t(frameCapacity) * (format.isInterleaved ? format.channelCount : 1);
    // Only float32 and int16 get storage; for other formats both pointer lists stay empty, so both
    // channel-data accessors return null.
    if (format.commonFormat == AVAudioCommonFormat::pcmFormatFloat32) {
        floats_.assign(arrays, std::vector<float>(samples, 0.0f));
        // The pointers stay valid because the arrays are never resized after construction.
        for (auto& array : floats_) floatPointers_.push_back(array.data());
    } else if (format.commonFormat == AVAudioCommonFormat::pcmFormatInt16) {
        int16s_.assign(arrays, std::vector<std::int16_t>(samples, 0));
        for (auto& array : int16s_) int16Pointers_.push_back(array.data());
    }
}

std::shared_ptr<AVAudioPCMBuffer> AVAudioPCMBuffer::make(const AVAudioFormat& format,
                                                         std::uint32_t frameCapacity) {
    // Invalid arguments are rejected before an injected failure is consumed, so they do not use
    // one up.
    if (frameCapacity == 0 || format.channelCount == 0) return nullptr;
    if (takeBufferFailure()) return nullptr;
    // Sizes too large to allocate surface as bad_alloc or length_error and become a null buffer.
    try {
        return std::shared_ptr<AVAudioPCMBuffer>(new AVAudioPCMBuffer(format, frameCapacity));
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

void AVAudioPCMBuffer::setFrameLength(std::uint32_t length) {
    frameLength_ = std::min(length, frameCapacity_);
}

float* const* AVAudioPCMBuffer::floatChannelData() {
    return floatPointers_.empty() ? nullptr : floatPointers_.data();
}
const float* const* AVAudioPCMBuffer::floatChannelData() const {
    return floatPointers_.empty() ? nullptr : floatPointers_.data();
}
std::int16_t* const* AVAudioPCMBuffer::int16ChannelData() {
    return int16Pointers_.empty() ? nullptr : int16Pointers_.data();
}
const std::int16_t* const* AVAudioPCMBuffer::int16ChannelData() const {
    return int16Pointers_.empty() ? nullptr : int16Pointers_.data();
}

std::unique_ptr<AVAudioConverter> AVAudioConverter::make(const AVAudioFormat& from,
                                                         const AVAudioFormat& to) {
    // As with buffers, unsupported formats are rejected before an injected failure is consumed.
    if (!isConvertible(from) || !isConvertible(to)) return nullptr;
    if (takeFailure(&Failures::converters)) return nullptr;
    return std::unique_ptr<AVAudioConverter>(new AVAudioConverter(from, to));
}

AVAudioConverterOutputStatus AVAudioConverter::convert(AVAudioPCMBuffer& output,
                                                       std::exception_ptr* error,
                                                       const AVAudioConverterInputBlock& input) {
    // The output must match the converter's output format exactly, interleaving and rate included.
    if (!(output.format() == to_)) return AVAudioConverterOutputStatus::error;
    // Input is asked for until it ends, or until it would fill the output.
    const double ratio = to_.sampleRate / from_.sampleRate;
    Planar planar(from_.channelCount);
    AVAudioConverterInputStatus status = AVAudioConverterInputStatus::haveData;
    // Stops once the gathered input, scaled by the rate ratio, would fill the output: from 48000
    // to 16000 Hz with capacity 160, it stops after 480 input frames.
    while (double(planar[0].size()) * ratio < double(output.frameCapacity())) {
        // Reset before each request, so a block that leaves the status unset counts as having
        // data.
        status = AVAudioConverterInputStatus::haveData;
        // The output capacity is passed as the packet count, whatever the input rate.
        std::shared_ptr<AVAudioPCMBuffer> buffer = input(output.frameCapacity(), &status);
        if (status != AVAudioConverterInputStatus::haveData) break;
        if (!buffer || !(buffer->format() == from_)) return AVAudioConverterOutputStatus::error;
        appendPlanar(*buffer, planar);
    }
    // Consumed only after the input has been gathered, so the block is still called on a failing
    // conversion.
    if (std::optional<control::ConversionFailure> failure = takeConversionFailure()) {
        if (failure->description && error != nullptr)
            *error = std::make_exception_ptr(AudioConversionError(*failure->description));
        return AVAudioConverterOutputStatus::error;
    }
    Planar mixed = mixChannels(std::move(planar), to_.channelCount);
    Planar resampled = resample(mixed, from_.sampleRate, to_.sampleRate, error);
    // A failed resample returns no channels, so this check turns it into an error.
    if (resampled.size() != to_.channelCount) return AVAudioConverterOutputStatus::error;
    writeOutput(resampled, output);
    // The status from the last request decides the result; a loop that ended by filling the output
    // leaves it at haveData.
    switch (status) {
        case AVAudioConverterInputStatus::endOfStream:
            return AVAudioConverterOutputStatus::endOfStream;
        case AVAudioConverterInputStatus::noDataNow:
            return AVAudioConverterOutputStatus::inputRanDry;
        case AVAudioConverterInputStatus::haveData:
            break;
    }
    return AVAudioConverterOutputStatus::haveData;
}

namespace control {

// Replaces any pending buffer failures rather than adding to them: `count` creations fail after
// `after` more succeed.
void failNextBufferCreations(int count, int after) {
    Failures& f = failures();
    tessel::MutexLock lock(f.mutex_);
    f.buffers = count;
    f.buffersBeforeFailing = after;
}

void failNextConverterCreations(int count) {
    Failures& f = failures();
    tessel::MutexLock lock(f.mutex_);
    f.converters = count;
}

void failNextConversion(std::optional<ConversionFailure> failure) {
    Failures& f = failures();
    tessel::MutexLock lock(f.mutex_);
    f.conversion = std::move(failure);
}

// Clears every pending failure, so later buffers, converters and conversions behave normally.
void resetConversion() {
    Failures& f = failures();
    tessel::MutexLock lock(f.mutex_);
    f.buffers = 0;
    f.buffersBeforeFailing = 0;
    f.converters = 0;
    f.conversion.reset();
}

}  // namespace control
}  // namespace speech
