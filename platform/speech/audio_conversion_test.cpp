/*
 * Tests the audio converter against the behaviour the speech code relies on: resampling, channel
 * mixing and sample-format changes, clipping and NaN handling on the way to int16, and each way a
 * creation or conversion can fail. Input arrives through `OnceInput`, which hands over one buffer
 * and then signals the end of the stream. `sampleAt` reads output in any layout. The failure test
 * steers the converter through the `control` functions, and `TearDown` resets them so scripted
 * failures never carry over into the next test.
 */
#include "platform/speech/audio_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/speech/control.h"

namespace speech {
namespace {

constexpr double sourceRate = 16000;
// Every test converts from this 16 kHz mono 32-bit float, non-interleaved format unless it builds
// its own.
const AVAudioFormat source{AVAudioCommonFormat::pcmFormatFloat32, sourceRate, 1, false};

// Fills `frames` samples of one channel with a tone whose phase advances by hz / 16000 cycles per
// frame, so sample i sits at time i / 16000 s.
std::shared_ptr<AVAudioPCMBuffer> sine(double hz, double amplitude, std::uint32_t frames) {
    auto buffer = AVAudioPCMBuffer::make(source, frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        buffer->floatChannelData()[0][i] =
            float(amplitude * std::sin(2 * std::numbers::pi * hz * i / sourceRate));
    // The buffer is made with room for `frames`, and its length is set here so that all written
    // samples count as data.
    buffer->setFrameLength(frames);
    return buffer;
}

// Hands the buffer once, then the end of the stream; counts the calls.
struct OnceInput {
    std::shared_ptr<AVAudioPCMBuffer> buffer;
    int calls = 0;
    // The block captures `this`, so the `OnceInput` must outlive every conversion that uses the
    // block.
    AVAudioConverterInputBlock block() {
        return [this](std::uint32_t, AVAudioConverterInputStatus* status) {
            ++calls;
            *status = calls == 1 ? AVAudioConverterInputStatus::haveData
                                 : AVAudioConverterInputStatus::endOfStream;
            // The first call hands over the buffer and every later call hands back null with
            // end-of-stream, so a converter that drains its input makes exactly two calls.
            return calls == 1 ? buffer : nullptr;
        };
    }
};

// Sample `frame` of channel `c`, whatever the buffer's layout.
double sampleAt(const AVAudioPCMBuffer& buffer, std::uint32_t c, std::uint32_t frame) {
    const AVAudioFormat& f = buffer.format();
    // Interleaved audio keeps every channel in buffer 0, with frame f of channel c at f *
    // channelCount + c; planar audio has one buffer per channel, indexed by frame.
    const std::size_t channel = f.isInterleaved ? 0 : c;
    const std::size_t index = f.isInterleaved ? std::size_t(frame) * f.channelCount + c : frame;
    if (buffer.floatChannelData()) return buffer.floatChannelData()[channel][index];
    // Int16 samples are scaled by 1/32768, so 4096 reads as 0.125 and -32768 reads as -1.
    return buffer.int16ChannelData()[channel][index] / 32768.0;
}

class AudioConversion : public ::testing::Test {
protected:
    // The `control` counters of failures are global, so they are cleared after each test.
    void TearDown() override { control::reset(); }
};

TEST_F(AudioConversion, ResamplesMixesAndChangesTheSampleFormat) {
    struct Case {
        AVAudioCommonFormat format;
        double rate;
        std::uint32_t channels;
        bool interleaved;
        double tolerance;  // int16 adds its quantisation
    };
    // The cases cover downsampling, upsampling, mono to stereo, interleaved and planar output, and
    // a same-rate int16 case that only changes the sample format.
    const Case cases[] = {
        {AVAudioCommonFormat::pcmFormatInt16, 48000, 2, true, 2e-3},
        {AVAudioCommonFormat::pcmFormatFloat32, 48000, 2, false, 1e-3},
        {AVAudioCommonFormat::pcmFormatFloat32, 44100, 1, false, 1e-3},
        {AVAudioCommonFormat::pcmFormatInt16, 8000, 1, false, 2e-3},
        {AVAudioCommonFormat::pcmFormatInt16, 16000, 1, false, 1e-4},
    };
    constexpr double hz = 440;
    constexpr double amplitude = 0.5;
    constexpr std::uint32_t frames = 16000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto target = AVAudioFormat::make(c.format, c.rate, c.channels, c.interleaved);
        ASSERT_TRUE(target);
        auto converter = AVAudioConverter::make(source, *target);
        ASSERT_TRUE(converter);
        // For 48 kHz this is 3 * 16000 + 1024 = 49024 frames, which leaves slack above the 48000
        // expected.
        const auto capacity = std::uint32_t(c.rate / sourceRate * frames) + 1024;
        auto output = AVAudioPCMBuffer::make(*target, capacity);
        OnceInput input{sine(hz, amplitude, frames)};
        std::exception_ptr error;
        EXPECT_EQ(converter->convert(*output, &error, input.block()),
                  AVAudioConverterOutputStatus::endOfStream);
        EXPECT_FALSE(error);
        // Two calls show the converter asked for more after the data and then saw the end of the
        // stream.
        EXPECT_EQ(input.calls, 2);
        // One second of input gives about one second of output, for example 44100 frames at 44.1
        // kHz, give or take one.
        EXPECT_NEAR(output->frameLength(), c.rate / sourceRate * frames, 1);
        // Away from the edges, every channel holds the same tone at the new rate.
        for (std::uint32_t frame = output->frameLength() / 4; frame < output->frameLength() / 2;
             frame += 97)
            for (std::uint32_t ch = 0; ch < c.channels; ++ch)
                ASSERT_NEAR(sampleAt(*output, ch, frame),
                            amplitude * std::sin(2 * std::numbers::pi * hz * frame / c.rate),
                            c.tolerance)
                    << "frame " << frame << " channel " << ch;
    }
}

TEST_F(AudioConversion, ManyChannelsMixToTheirMeanAndInt16ClipsLoudSamplesAndSilencesNaN) {
    const AVAudioFormat stereo{AVAudioCommonFormat::pcmFormatFloat32, 16000, 2, true};
    const AVAudioFormat mono16{AVAudioCommonFormat::pcmFormatInt16, 16000, 1, false};
    // The buffer is interleaved, so all ten samples of the five stereo frames sit in buffer 0,
    // left then right.
    auto in = AVAudioPCMBuffer::make(stereo, 5);
    float* samples = in->floatChannelData()[0];
    samples[0] = 0.5f, samples[1] = -0.25f;        // frame 0: left, right
    samples[2] = 1.5f, samples[3] = 1.5f;          // frame 1: beyond full scale
    samples[4] = NAN, samples[5] = NAN;            // frame 2: not a number
    samples[6] = -INFINITY, samples[7] = -1.0f;    // frame 3: beyond full scale, downwards
    samples[8] = INFINITY, samples[9] = INFINITY;  // frame 4
    in->setFrameLength(5);
    auto out = AVAudioPCMBuffer::make(mono16, 8);
    OnceInput input{in};
    // A null error pointer must be accepted when the caller does not want the error.
    ASSERT_EQ(AVAudioConverter::make(stereo, mono16)->convert(*out, nullptr, input.block()),
              AVAudioConverterOutputStatus::endOfStream);
    ASSERT_EQ(out->frameLength(), 5u);
    // Mixing takes the mean of the two channels. Frame 0 gives (0.5 - 0.25) / 2 = 0.125, which is
    // 4096. Frame 1 at 1.5 clips to 32767. NaN becomes 0. Frame 3, with a mean of -infinity, clips
    // to -32768, and frame 4 clips to 32767.
    const std::int16_t expected[] = {4096, 32767, 0, -32768, 32767};  // 4096: 0.125 of full scale
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(out->int16ChannelData()[0][i], expected[i]) << "frame " << i;
}

TEST_F(AudioConversion, FailuresAnswerAsThePlatformDoes) {
    const AVAudioFormat target{AVAudioCommonFormat::pcmFormatFloat32, 48000, 1, false};
    // Format creation refuses an unrecognised sample format, a zero or NaN rate, and zero
    // channels. A buffer with no capacity is refused, and so is a converter to 64-bit float.
    EXPECT_FALSE(AVAudioFormat::make(AVAudioCommonFormat::otherFormat, 16000, 1, false));
    EXPECT_FALSE(AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 0, 1, false));
    EXPECT_FALSE(AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, NAN, 1, false));
    EXPECT_FALSE(AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 16000, 0, false));
    EXPECT_FALSE(AVAudioPCMBuffer::make(source, 0));
    EXPECT_FALSE(
        AVAudioConverter::make(source, {AVAudioCommonFormat::pcmFormatFloat64, 48000, 1, false}));

    // Only the next creation fails, so the one after it succeeds.
    control::failNextBufferCreations(1);
    EXPECT_FALSE(AVAudioPCMBuffer::make(source, 10));
    EXPECT_TRUE(AVAudioPCMBuffer::make(source, 10));
    control::failNextConverterCreations(1);
    EXPECT_FALSE(AVAudioConverter::make(source, target));
    auto converter = AVAudioConverter::make(source, target);
    ASSERT_TRUE(converter);

    auto out = AVAudioPCMBuffer::make(target, 4000);
    std::exception_ptr error;
    // Input of another format: an error the platform describes with nothing.
    OnceInput wrong{AVAudioPCMBuffer::make(target, 10)};
    EXPECT_EQ(converter->convert(*out, &error, wrong.block()), AVAudioConverterOutputStatus::error);
    EXPECT_FALSE(error);

    // The description comes back as an `AudioConversionError` inside the exception pointer.
    control::failNextConversion(control::ConversionFailure{"The operation couldn't be completed."});
    OnceInput described{sine(440, 0.5, 100)};
    EXPECT_EQ(converter->convert(*out, &error, described.block()),
              AVAudioConverterOutputStatus::error);
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const AudioConversionError& e) {
        EXPECT_STREQ(e.what(), "The operation couldn't be completed.");
    }

    // The pointer is cleared first so that the previous error cannot satisfy the next check.
    error = nullptr;
    // A failure without a description still reports an error status but leaves the pointer empty.
    control::failNextConversion(control::ConversionFailure{});
    OnceInput silent{sine(440, 0.5, 100)};
    EXPECT_EQ(converter->convert(*out, &error, silent.block()),
              AVAudioConverterOutputStatus::error);
    EXPECT_FALSE(error);

    OnceInput fine{sine(440, 0.5, 100)};
    EXPECT_EQ(converter->convert(*out, &error, fine.block()),
              AVAudioConverterOutputStatus::endOfStream);
    // Once the scripted failures are used up, the same converter works again: 100 frames at 16 kHz
    // become 300 at 48 kHz.
    EXPECT_EQ(out->frameLength(), 300u);
}

}  // namespace
}  // namespace speech
