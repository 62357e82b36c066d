#pragma once
// AVFAudio's PCM formats, buffers and converter, as speech analysis uses them: a caller makes a
// buffer of samples in one format and converts it into another (sample format, rate and channel
// count) in one call.
//
// Thread safety: formats are values; a buffer or a converter is used by one thread at a time.
// On this machine the conversion is real: libsoxr resamples, and the converter mixes channels
// and changes the sample format. Tests can make the next buffers or converters fail, or the
// next conversion report an error, through control.h.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace speech {

// The sample formats of linear PCM (the platform's values).
enum class AVAudioCommonFormat : std::uint32_t {
    otherFormat = 0,
    pcmFormatFloat32 = 1,
    pcmFormatFloat64 = 2,
    pcmFormatInt16 = 3,
    pcmFormatInt32 = 4,
};

struct AVAudioFormat {
    AVAudioCommonFormat commonFormat = AVAudioCommonFormat::otherFormat;
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    bool isInterleaved = false;

    bool operator==(const AVAudioFormat&) const = default;

    // AVAudioFormat(commonFormat:sampleRate:channels:interleaved:): none for a format other than
    // the four PCM formats, a rate that is not positive and finite, or no channels.
    static std::optional<AVAudioFormat> make(AVAudioCommonFormat commonFormat, double sampleRate,
                                             std::uint32_t channels, bool interleaved);
};

// Frames of audio in one format, with room for frameCapacity frames of which frameLength hold
// audio. A non-interleaved buffer keeps one sample array per channel, an interleaved one a
// single array of frames.
class AVAudioPCMBuffer {
public:
    // AVAudioPCMBuffer(pcmFormat:frameCapacity:): none for a capacity of 0, one whose bytes do
    // not fit in memory, or when a test made creation fail. frameLength starts at 0.
    static std::shared_ptr<AVAudioPCMBuffer> make(const AVAudioFormat& format,
                                                  std::uint32_t frameCapacity);

    AVAudioPCMBuffer(const AVAudioPCMBuffer&) = delete;
    AVAudioPCMBuffer& operator=(const AVAudioPCMBuffer&) = delete;

    const AVAudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // Requires length <= frameCapacity(); larger values are lowered to it.
    void setFrameLength(std::uint32_t length);

    // The sample arrays (one per channel, or one for an interleaved buffer), or null when the
    // buffer's samples are of another format.
    float* const* floatChannelData();
    const float* const* floatChannelData() const;
    std::int16_t* const* int16ChannelData();
    const std::int16_t* const* int16ChannelData() const;

private:
    AVAudioPCMBuffer(const AVAudioFormat& format, std::uint32_t frameCapacity);
    AVAudioFormat format_;
    std::uint32_t frameCapacity_;
    std::uint32_t frameLength_ = 0;
    std::vector<std::vector<float>> floats_;
    std::vector<std::vector<std::int16_t>> int16s_;
    std::vector<float*> floatPointers_;
    std::vector<std::int16_t*> int16Pointers_;
};

enum class AVAudioConverterInputStatus : std::int64_t {
    haveData = 0,
    noDataNow = 1,
    endOfStream = 2,
};

enum class AVAudioConverterOutputStatus : std::int64_t {
    haveData = 0,
    inputRanDry = 1,
    endOfStream = 2,
    error = 3,
};

// Asked for input: answers a buffer with *status haveData, or no buffer with noDataNow or
// endOfStream. Called on the converting thread.
using AVAudioConverterInputBlock = std::function<std::shared_ptr<AVAudioPCMBuffer>(
    std::uint32_t packetCount, AVAudioConverterInputStatus* status)>;

class AVAudioConverter {
public:
    // AVAudioConverter(from:to:): none when either format is not float32 or int16 linear PCM,
    // or when a test made creation fail.
    static std::unique_ptr<AVAudioConverter> make(const AVAudioFormat& from,
                                                  const AVAudioFormat& to);

    AVAudioConverter(const AVAudioConverter&) = delete;
    AVAudioConverter& operator=(const AVAudioConverter&) = delete;

    const AVAudioFormat& inputFormat() const { return from_; }
    const AVAudioFormat& outputFormat() const { return to_; }

    // convert(to:error:withInputFrom:): asks the block for input until it answers noDataNow or
    // endOfStream, converts all of it (resampled, its channels mixed: one channel to many is
    // copied to each, many to one is their mean, otherwise channel i takes input channel i
    // modulo the input count) and writes the result from the start of `output`, setting its
    // frame length. Answers endOfStream after the end of the input, inputRanDry after noDataNow.
    // On failure answers error and stores the error in *error when the platform has one (the
    // converter fails with none for an input buffer of another format). Each call converts on
    // its own: this converter keeps no state between calls, and output beyond the buffer's
    // capacity is dropped.
    AVAudioConverterOutputStatus convert(AVAudioPCMBuffer& output, std::exception_ptr* error,
                                         const AVAudioConverterInputBlock& input);

private:
    AVAudioConverter(const AVAudioFormat& from, const AVAudioFormat& to) : from_(from), to_(to) {}
    AVAudioFormat from_;
    AVAudioFormat to_;
};

// The error a conversion reports: the platform's description of what went wrong.
class AudioConversionError : public std::exception {
public:
    explicit AudioConversionError(std::string description) : description_(std::move(description)) {}
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

}  // namespace speech
