/*
 * Drives the C canceller interface end to end. Far-end speech is read from a WAV fixture,
 * resampled to each test rate and fed beside its delayed half-level echo, and the residual is
 * measured. Further tests check three things: calls the wrapper refuses leave both buffers
 * untouched, two threads may share one handle, and destroying a handle while another thread
 * processes on it ends that thread's frames with -1.
 */
#include "audio/aec/c_interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

// The far-end speech, spoken by a speech synthesiser at build time (16-bit PCM mono).
struct Speech {
    std::vector<float> samples;
    int rate = 0;
};

Speech readSpeech() {
    // A missing fixture leaves bytes empty, so the chunk walk never runs and the speech comes back
    // with no samples and rate 0; the first test checks for that.
    std::ifstream file(AEC_SPEECH, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    Speech speech;
    // Gives 0 instead of reading past the end, so a truncated chunk header reads as a size of 0.
    auto u32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&value, &bytes[at], 4);
        return value;
    };
    // Walks the chunks after the 12-byte RIFF/WAVE header: each is a 4-byte id and a 4-byte size
    // followed by that many bytes, so the next starts 8 + size further on.
    for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32(at + 4)) {
        // The sample rate sits 4 bytes into the fmt chunk's body, hence at + 8 + 4.
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) speech.rate = int(u32(at + 12));
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // The declared size is capped by what the file still holds, then halved because each
            // sample is 16 bits; dividing by 32768 below maps the samples into [-1, 1).
            const std::size_t count = std::min<std::size_t>(u32(at + 4), bytes.size() - at - 8) / 2;
            for (std::size_t i = 0; i < count; ++i) {
                std::int16_t sample = 0;
                std::memcpy(&sample, &bytes[at + 8 + 2 * i], 2);
                speech.samples.push_back(float(sample) / 32768.0f);
            }
            break;
        }
    }
    return speech;
}

// The speech at the rate, repeated as needed to fill `length` samples (linear interpolation is
// enough: far and near end are made from the same signal).
std::vector<float> speechAt(int rate, std::size_t length) {
    // Static, so the fixture is read once for every test and rate.
    static const Speech speech = readSpeech();
    std::vector<float> out(length);
    // Source samples advanced per output sample: a 16 kHz fixture read at 48 kHz gives 1/3, so
    // out[1] blends samples[0] and samples[1] at 2/3 and 1/3.
    const double step = double(speech.rate) / rate;
    const std::size_t size = speech.samples.size();
    for (std::size_t i = 0; i < length; ++i) {
        // Wrapping at size - 1 keeps k + 1 inside the samples and repeats the speech once it runs
        // out.
        const double position = std::fmod(i * step, double(size - 1));
        const auto k = std::size_t(position);
        const double fraction = position - double(k);
        out[i] = float(speech.samples[k] * (1 - fraction) + speech.samples[k + 1] * fraction);
    }
    return out;
}

struct EchoCase {
    int rate;
    float offset;  // a constant added to the near end
};

TEST(EchoCancellation, RemovesTheEchoOfSpeechAndAConstantOffset) {
    ASSERT_GT(readSpeech().samples.size(), 16000u) << "no speech fixture at " << AEC_SPEECH;
    for (const EchoCase c : {EchoCase{16000, 0.0f}, EchoCase{48000, 0.0f}, EchoCase{16000, 0.25f},
                             EchoCase{48000, 0.25f}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, offset " << c.offset);
        // Ten-millisecond frames, the only count the wrapper accepts: 160 samples at 16 kHz, 480
        // at 48 kHz; the echo lags by 40 ms, 640 or 1920 samples.
        const std::size_t frame = std::size_t(c.rate / 100);
        const std::size_t length = std::size_t(c.rate) * 10;
        const std::size_t delay = std::size_t(c.rate) * 40 / 1000;
        const std::vector<float> far = speechAt(c.rate, length);
        std::vector<float> echo(length, 0.0f);
        for (std::size_t i = delay; i < length; ++i) echo[i] = 0.5f * far[i - delay];

        const int handle = nb_aec_create(c.rate);
        ASSERT_GE(handle, 1);
        std::vector<float> out(length);
        for (std::size_t at = 0; at + frame <= length; at += frame) {
            // The near end is rebuilt frame by frame because each call overwrites its frame of out
            // with the cancelled signal.
            for (std::size_t i = 0; i < frame; ++i) out[at + i] = echo[at + i] + c.offset;
            ASSERT_EQ(nb_aec_process(handle, &far[at], &out[at], int(frame)), 0)
                << "frame at " << at;
        }
        nb_aec_destroy(handle);

        double echoPower = 0, outPower = 0, outSum = 0;
        bool finite = true;
        for (std::size_t i = 0; i < length; ++i) finite = finite && std::isfinite(out[i]);
        // Only the second half is measured, leaving five seconds for the canceller to adapt.
        for (std::size_t i = length / 2; i < length; ++i) {
            echoPower += double(echo[i]) * echo[i];
            outPower += double(out[i]) * out[i];
            outSum += out[i];
        }
        EXPECT_TRUE(finite);
        EXPECT_GT(echoPower, 0.0);
        // At least 20 dB means the residual power is at most a hundredth of the echo's; the 1e-30
        // floor keeps a silent output from dividing by zero.
        EXPECT_GE(10 * std::log10(echoPower / std::max(outPower, 1e-30)), 20.0);
        // The output's mean must stay near zero, so the 0.25 offset has to go as well; the
        // processor enables a high-pass filter beside the canceller.
        EXPECT_LT(std::abs(outSum / double(length - length / 2)), 0.005);
    }
}

TEST(EchoCancellation, RefusesWhatTheLibraryCannotProcessAndLeavesTheFramesAlone) {
    // nb_aec_create never looks at the rate, so each of these gets a handle; the rate is judged
    // only when a frame is processed.
    const int h16 = nb_aec_create(16000);
    const int h4 = nb_aec_create(4000);
    const int h0 = nb_aec_create(0);
    const int hNegative = nb_aec_create(-16000);
    const int hHuge = nb_aec_create(500000);
    for (int handle : {h16, h4, h0, hNegative, hHuge}) ASSERT_GE(handle, 1);

    struct Case {
        int handle;
        int count;
        int expected;
    };
    // The rate is checked before the count, so h4 with 40 samples (exactly 4000 / 100) and h0 with
    // 0 get the rate code, not the length code; for h16 anything but 160 is a length error.
    const Case cases[] = {
        {h16, 159, -8},    {h16, 161, -8},        {h16, 0, -8}, {h16, -160, -8},
        {h16, 1600, -8},   {h4, 40, -7},          {h0, 0, -7},  {hNegative, -160, -7},
        {hHuge, 5000, -7}, {h16 + 1000, 160, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "handle " << c.handle << ", count " << c.count);
        // Both buffers exceed every count here, so a call that did write would stay in bounds and
        // show as a changed value.
        std::vector<float> far(8000, 0.25f), near(8000, 0.125f);
        EXPECT_EQ(nb_aec_process(c.handle, far.data(), near.data(), c.count), c.expected);
        EXPECT_EQ(far, std::vector<float>(8000, 0.25f));
        EXPECT_EQ(near, std::vector<float>(8000, 0.125f));
    }
    std::vector<float> near(160, 0.125f);
    EXPECT_EQ(nb_aec_process(h16, nullptr, near.data(), 160), -5);
    EXPECT_EQ(near, std::vector<float>(160, 0.125f));

    for (int handle : {h16, h4, h0, hNegative, hHuge}) nb_aec_destroy(handle);
    nb_aec_destroy(h16);  // unknown now: nothing happens
    std::vector<float> far(160, 0.25f);
    EXPECT_EQ(nb_aec_process(h16, far.data(), near.data(), 160), -1);
}

// Two threads feeding one canceller at once: each frame goes through whole (the library wants
// its stream delay set right before every forward frame), so every frame succeeds.
TEST(EchoCancellation, TwoThreadsProcessingOneCancellerBothSucceedOnEveryFrame) {
    // One handle fed 1000 frames by each thread; the processor's frame mutex keeps each reverse
    // stream, delay setting and forward stream together.
    const int handle = nb_aec_create(16000);
    ASSERT_GE(handle, 1);
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    auto feed = [&](float level) {
        std::vector<float> far(160), near(160);
        while (!go.load()) std::this_thread::yield();
        for (int n = 0; n < 1000; ++n) {
            for (std::size_t i = 0; i < far.size(); ++i) {
                far[i] = level * std::sin(0.07f * float(std::size_t(n) * 160 + i));
                near[i] = 0.5f * far[i];
            }
            if (nb_aec_process(handle, far.data(), near.data(), 160) != 0) failures.fetch_add(1);
            for (float sample : near) {
                if (!std::isfinite(sample)) failures.fetch_add(1);
            }
        }
    };
    std::thread first(feed, 0.3f), second(feed, 0.2f);
    go = true;
    first.join();
    second.join();
    nb_aec_destroy(handle);
    EXPECT_EQ(failures.load(), 0);
}

TEST(EchoCancellation, DestroyRacingAnotherThreadsProcessingIsSafe) {
    const int handle = nb_aec_create(48000);
    ASSERT_GE(handle, 1);
    std::atomic<int> frames{0};
    // A plain int suffices: the worker writes it and the main thread reads it only after join.
    int lastCode = 0;
    std::thread worker([&] {
        std::vector<float> far(480), near(480);
        for (unsigned n = 0;; ++n) {
            for (std::size_t i = 0; i < far.size(); ++i) {
                far[i] = 0.3f * std::sin(0.05f * float(n * 480 + i));
                near[i] = 0.5f * far[i];
            }
            // After destroy the lookup fails and -1 comes back before the buffers are touched; a
            // frame already inside processFrame holds its own reference, so the processor outlives
            // it.
            const int code = nb_aec_process(handle, far.data(), near.data(), 480);
            if (code != 0) {
                lastCode = code;
                return;
            }
            frames.fetch_add(1);
            frames.notify_all();
        }
    });
    for (int seen = frames.load(); seen < 20; seen = frames.load()) frames.wait(seen);
    nb_aec_destroy(handle);
    worker.join();
    EXPECT_EQ(lastCode, -1);
    std::vector<float> far(480, 0.1f), near(480, 0.1f);
    EXPECT_EQ(nb_aec_process(handle, far.data(), near.data(), 480), -1);
    EXPECT_EQ(near, std::vector<float>(480, 0.1f));
}

}  // namespace
