// Players against a real sound server: a private PulseAudio daemon started by
// testing/with_private_sound_server.sh, whose null sink's monitor the tests record and listen to.
// Run without that server, every test is skipped with the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/desktop/media/c_interface.h"
#include "audio/desktop/media/testing/monitor_recording.h"
#include "platform/avfaudio/control.h"
#include "platform/avfaudio/testing/sound_files.h"
#include "platform/foundation/tasks.h"
#include "platform/foundation/testing/no_new_threads.h"

namespace tessel::media {
namespace {

using tessel::media::testing::MonitorRecording;

constexpr int kRate = 44100;
constexpr double kBlockSeconds = double(MonitorRecording::kBlock) / MonitorRecording::kRate;
// How long a wait for sound may last before the test gives up: a bound that keeps a fault from
// hanging the test, not a speed the test asks for.
constexpr int kWaitLimitMilliseconds = 20000;

class PrivateSoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* server = std::getenv("PRIVATE_SOUND_SERVER");
        const char* sink = std::getenv("PRIVATE_SOUND_SINK");
        if (server == nullptr || sink == nullptr) {
            const char* why = std::getenv("PRIVATE_SOUND_SERVER_ERROR");
            GTEST_SKIP() << "no private sound server: "
                         << (why != nullptr ? why
                                            : "run under testing/with_private_sound_server.sh");
        }
        avfaudio::control::resetPlayers();  // sound to the server, in real time
        avfaudio::control::setSoundServerAddress(server);
        recording_ = std::make_unique<MonitorRecording>(server, sink);
        ASSERT_TRUE(waitFor([&] { return recording_->size() > 0; })) << "the monitor is silent";
    }
    void TearDown() override {
        recording_.reset();
        avfaudio::control::resetPlayers();
        foundation::waitForDetached();
    }

    // Polls until the condition holds; false when it did not within the wait limit.
    bool waitFor(const std::function<bool()>& condition) {
        for (int waited = 0; waited < kWaitLimitMilliseconds; waited += 10) {
            if (condition()) return true;
            if (recording_ != nullptr && recording_->broken()) return false;
            ::usleep(10'000);
        }
        return condition();
    }
    // Records on for the seconds.
    void listen(double seconds) {
        const std::size_t until =
            recording_->size() + std::size_t(seconds * MonitorRecording::kRate);
        ASSERT_TRUE(waitFor([&] { return recording_->size() >= until; }));
    }
    // The tones heard from the sample on: per 50 ms block, the index of the dominant one of the
    // frequencies, or -1.
    std::vector<int> heard(std::size_t from, const std::vector<double>& frequencies) {
        return MonitorRecording::tones(recording_->samples(), from, frequencies);
    }
    static double seconds(const std::vector<int>& tones, int which) {
        return double(std::count(tones.begin(), tones.end(), which)) * kBlockSeconds;
    }
    static int first(const std::vector<int>& tones) {
        auto found = std::find_if(tones.begin(), tones.end(), [](int tone) { return tone >= 0; });
        return found == tones.end() ? -1 : *found;
    }
    // The streams playing to the server's sinks, as the server itself lists them (pactl, which
    // reaches the private server through PULSE_SERVER); -1 when pactl fails.
    static int serverStreams() {
        std::FILE* listing = ::popen("pactl list short sink-inputs 2>/dev/null", "r");
        if (listing == nullptr) return -1;
        int lines = 0;
        for (int c; (c = std::fgetc(listing)) != EOF;) lines += c == '\n' ? 1 : 0;
        return ::pclose(listing) == 0 ? lines : -1;
    }
    // A fresh player of the file starts playing and is heard on the sink: the server still takes
    // new streams.
    void expectANewPlayerIsHeard(const std::string& path, double frequency) {
        const std::size_t before = recording_->size();
        const std::int64_t h = nb_media_open(path.c_str());
        ASSERT_GT(h, 0);
        nb_media_play(h);
        EXPECT_TRUE(waitFor([&] { return seconds(heard(before, {frequency}), 0) >= 0.3; }))
            << "the new player is not heard";
        EXPECT_EQ(nb_media_playing(h), 1);
        nb_media_close(h);
    }

    avfaudio::testing::SoundFiles files_;
    std::unique_ptr<MonitorRecording> recording_;
};

// What the JVM does: open, then play at once, before the connection the open started is ready.
// This test comes first so that the process has no connection yet.
//
// The checks allow for a machine so busy that the connection and the decoder take seconds to
// come up (the sound then joins the clock later), or that the sound stalls for a while (the
// clock, which ends playback, does not wait for it): what they need is that the sound joins
// during the opening tone and goes on from there.
TEST_F(PrivateSoundServerTest, OpenThenPlayAtOnceIsHeardFromTheStart) {
    const std::string path =
        files_.sequence("start.wav", kRate, {{"sine 440", 3}, {"sine 660", 1}});
    const std::size_t before = recording_->size();
    const std::int64_t h = nb_media_open(path.c_str());
    ASSERT_GT(h, 0);
    nb_media_play(h);
    ASSERT_TRUE(waitFor([&] { return nb_media_playing(h) == 0; }));
    listen(0.3);  // what the server still held
    nb_media_close(h);

    const std::vector<int> tones = heard(before, {440, 660});
    EXPECT_EQ(first(tones), 0);
    // Of the opening tone, no more is lost than the time the connection and the decoder took to
    // come up: milliseconds, within the server's latency, on a machine that is not starved.
    EXPECT_GE(seconds(tones, 0), 1);
    EXPECT_GT(seconds(tones, 1), 0);
}

// A play whose sound cannot start (no thread for it) still plays by the clock, silently, instead
// of saying it plays while its position stands still.
TEST_F(PrivateSoundServerTest, APlayWhoseSoundCannotStartRunsByTheClock) {
    const std::string path = files_.sequence("clock.wav", kRate, {{"sine 440", 2}});
    const std::int64_t h = nb_media_open(path.c_str());
    ASSERT_GT(h, 0);
    nb_media_play(h);  // the connection comes up
    ASSERT_TRUE(waitFor([&] { return nb_media_position(h) > 0.2; }));
    nb_media_pause(h);
    const double paused = nb_media_position(h);
    {
        foundation::testing::NoNewThreads noThreads;
        nb_media_play(h);
    }
    EXPECT_EQ(nb_media_playing(h), 1);
    EXPECT_TRUE(waitFor([&] { return nb_media_position(h) > paused + 0.2; }));
    nb_media_close(h);
}

TEST_F(PrivateSoundServerTest, SeekingAndPausingWhilePlayingMoveTheSound) {
    const std::vector<double> frequencies{440, 660, 880};
    const std::string path =
        files_.sequence("three.wav", kRate, {{"sine 440", 2}, {"sine 660", 2}, {"sine 880", 2}});
    const std::size_t start = recording_->size();
    const std::int64_t h = nb_media_open(path.c_str());
    ASSERT_GT(h, 0);
    nb_media_play(h);
    ASSERT_TRUE(waitFor([&] { return seconds(heard(start, frequencies), 0) >= 0.3; }));

    const std::size_t seeked = recording_->size();
    nb_media_seek(h, 4);
    ASSERT_TRUE(waitFor([&] { return seconds(heard(seeked, frequencies), 2) >= 0.5; }));
    EXPECT_EQ(seconds(heard(seeked, frequencies), 1), 0);  // the middle is skipped

    nb_media_pause(h);
    const double pausedAt = nb_media_position(h);
    EXPECT_EQ(nb_media_playing(h), 0);
    const std::size_t paused = recording_->size();
    listen(0.6);
    // After what was under way when the pause came, silence.
    const std::vector<int> quiet = heard(paused + MonitorRecording::kRate / 5, frequencies);
    EXPECT_EQ(seconds(quiet, 0) + seconds(quiet, 1) + seconds(quiet, 2), 0);
    EXPECT_EQ(nb_media_position(h), pausedAt);

    const std::size_t resumed = recording_->size();
    nb_media_play(h);
    ASSERT_TRUE(waitFor([&] { return nb_media_playing(h) == 0; }));
    listen(0.3);
    // From where it paused: the last tone, not the first.
    const std::vector<int> rest = heard(resumed, frequencies);
    EXPECT_EQ(first(rest), 2);
    EXPECT_GT(seconds(rest, 2), 0);
    nb_media_close(h);
}

// Seeks to positions no file reaches, and one that is no number, while the sound server plays
// an MP3 whose length is not known yet (its scan held): the sound is asked for from there (a
// frame past the end) without any conversion overflowing; the position reads as the end, the
// estimate, and playing goes on by the clock until the scan finds the length. No number is 0,
// from which playback goes on to the end.
TEST_F(PrivateSoundServerTest, SeeksBeyondAnyLengthWhilePlaying) {
    const std::string wav = files_.sequence("far.wav", kRate, {{"sine 440", 2}});
    const std::string mp3 = files_.mp3("far.mp3", wav, "-V 2 -t");
    for (const double seconds : {1e300, std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(), 1e18}) {
        SCOPED_TRACE(seconds);
        avfaudio::control::holdLengthScans(true);
        const std::int64_t h = nb_media_open(mp3.c_str());
        ASSERT_GT(h, 0);
        nb_media_play(h);
        const auto seeked = std::chrono::steady_clock::now();
        nb_media_seek(h, seconds);
        const double position = nb_media_position(h);
        const double since =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - seeked).count();
        if (std::isnan(seconds)) {
            EXPECT_GE(position, 0);
            EXPECT_LE(position, since);
        } else {
            EXPECT_EQ(position, nb_media_duration(h));
        }
        EXPECT_EQ(nb_media_playing(h), 1);
        avfaudio::control::holdLengthScans(false);
        ASSERT_TRUE(waitFor([&] { return nb_media_playing(h) == 0; }));
        EXPECT_EQ(nb_media_position(h), 0);
        nb_media_close(h);
    }
}

// Its length is known only once the file is read through; the sound and the clock go on to its
// real end, not to an estimate from its first frames.
TEST_F(PrivateSoundServerTest, AnMp3WithoutALengthHeaderIsHeardToItsEnd) {
    const std::string wav = files_.sequence(
        "loud-start.wav", kRate, {{"whitenoise", 0.5}, {"sine 440", 1.5}, {"sine 880", 1.5}});
    const std::string mp3 = files_.mp3("bare.mp3", wav, "-V 2 -t");
    const std::size_t before = recording_->size();
    const std::int64_t h = nb_media_open(mp3.c_str());
    ASSERT_GT(h, 0);
    nb_media_play(h);
    ASSERT_TRUE(waitFor([&] { return nb_media_playing(h) == 0; }));
    listen(0.3);
    EXPECT_GE(nb_media_duration(h), 3.5);
    nb_media_close(h);

    // Both tones, the last one too, which lies far beyond the estimate from the loud start.
    const std::vector<int> tones = heard(before, {440, 880});
    EXPECT_GT(seconds(tones, 0), 0);
    EXPECT_GT(seconds(tones, 1), 0);
}

// The sound server stops and another starts in its place while a player plays: the player
// reconnects by itself and its sound comes back at its clock's position, with no play or seek.
TEST_F(PrivateSoundServerTest, PlaybackComesBackAfterTheServerRestarts) {
    const char* restart = std::getenv("PRIVATE_SOUND_SERVER_RESTART");
    ASSERT_NE(restart, nullptr);
    const std::vector<double> frequencies{440, 660};
    const std::string path = files_.sequence("long.wav", kRate, {{"sine 440", 4}, {"sine 660", 8}});
    const std::size_t start = recording_->size();
    const std::int64_t h = nb_media_open(path.c_str());
    ASSERT_GT(h, 0);
    nb_media_play(h);
    ASSERT_TRUE(waitFor([&] { return seconds(heard(start, frequencies), 0) >= 0.3; }));

    recording_.reset();  // its connection goes with the server
    ASSERT_EQ(std::system(restart), 0) << "the server did not start again";
    const char* server = std::getenv("PRIVATE_SOUND_SERVER");
    const char* sink = std::getenv("PRIVATE_SOUND_SINK");
    recording_ = std::make_unique<MonitorRecording>(server, sink);
    ASSERT_TRUE(waitFor([&] { return recording_->size() > 0; })) << "the new monitor is silent";
    EXPECT_EQ(nb_media_playing(h), 1);
    // The sound is heard again: the second tone, as the clock has passed the first by then.
    ASSERT_TRUE(waitFor([&] { return seconds(heard(0, frequencies), 1) >= 0.5; }))
        << "no sound after the restart";
    EXPECT_GT(nb_media_position(h), 4);
    nb_media_close(h);
}

// Threads churn players of every format as the JVM's do (open, play, seek anywhere, pause, play
// again, close, with a few milliseconds between), so that streams are replaced while the server
// is still making them. Once every player is closed the server holds none of their streams, and
// a new player is heard.
TEST_F(PrivateSoundServerTest, ChurningPlayersLeaveNoStreamOnTheServer) {
    ASSERT_TRUE(waitFor([] { return serverStreams() == 0; }));
    const std::string wav = files_.sequence("churn.wav", kRate, {{"sine 440", 3}});
    const std::vector<std::string> paths{
        wav, files_.sequence("churn.flac", kRate, {{"sine 440", 3}}),
        files_.mp3("churn.mp3", wav, "-b 96"), files_.mp3("churn-bare.mp3", wav, "-V 2 -t")};
    constexpr int kThreads = 6;
    constexpr int kPlayersAtOnce = 2;
    constexpr auto kChurn = std::chrono::seconds(4);
    const double seeks[] = {0,
                            0.5,
                            1.7,
                            2.9,
                            3,
                            7,
                            -1,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    const auto until = std::chrono::steady_clock::now() + kChurn;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random{unsigned(t)};
            auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
            auto nap = [&] { ::usleep(useconds_t(random() % 8000)); };
            while (std::chrono::steady_clock::now() < until) {
                std::vector<std::int64_t> open;
                for (int p = 0; p < kPlayersAtOnce; ++p) {
                    open.push_back(nb_media_open(paths[pick(paths.size())].c_str()));
                }
                for (int step = 0; step < 6; ++step) {
                    const std::int64_t h = open[pick(open.size())];
                    switch (pick(4)) {
                        case 0:
                            nb_media_play(h);
                            break;
                        case 1:
                            nb_media_seek(h, seeks[pick(std::size(seeks))]);
                            break;
                        case 2:
                            nb_media_pause(h);
                            break;
                        default:
                            nb_media_play(h), nb_media_seek(h, seeks[pick(std::size(seeks))]);
                    }
                    nap();
                }
                for (const std::int64_t h : open) nb_media_close(h);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    int left = -1;
    EXPECT_TRUE(waitFor([&] { return (left = serverStreams()) == 0; }))
        << left << " streams left on the server";
    expectANewPlayerIsHeard(files_.sequence("after.wav", kRate, {{"sine 660", 2}}), 660);
}

// The server takes only so many streams on a sink (PulseAudio: 256). Players are started in
// batches until the server refuses some: those do not play and stay where they were, every other
// one has its stream on the server and plays on, and once they are closed the server takes
// streams again.
TEST_F(PrivateSoundServerTest, AStreamTheServerRefusesLeavesThePlayerNotPlaying) {
    ASSERT_TRUE(waitFor([] { return serverStreams() == 0; }));
    // More than any server's limit: a bound against a server that never refuses.
    constexpr std::size_t kMostPlayers = 1024;
    constexpr int kBatch = 32;
    const std::string path = files_.sequence("many.wav", 8000, {{"sine 440", 60}});
    std::vector<std::int64_t> players;
    auto notPlaying = [&] {
        return int(std::count_if(players.begin(), players.end(),
                                 [](std::int64_t h) { return nb_media_playing(h) == 0; }));
    };
    int refused = 0;
    while (refused == 0 && players.size() < kMostPlayers) {
        for (int i = 0; i < kBatch; ++i) {
            const std::int64_t h = nb_media_open(path.c_str());
            ASSERT_GT(h, 0);
            nb_media_play(h);
            players.push_back(h);
        }
        // Until every player has its stream on the server or has been refused.
        int streams = -1;
        ASSERT_TRUE(waitFor([&] {
            refused = notPlaying();
            streams = serverStreams();
            return streams + refused == int(players.size());
        })) << streams
            << " streams and " << refused << " refused of " << players.size();
    }
    ASSERT_GT(refused, 0) << "the server took " << players.size() << " streams";
    for (const std::int64_t h : players) {
        if (nb_media_playing(h) == 0) {
            EXPECT_EQ(nb_media_position(h), 0) << "where its sound was to start";
        }
    }
    EXPECT_EQ(serverStreams(), int(players.size()) - refused);
    EXPECT_EQ(notPlaying(), refused);
    for (const std::int64_t h : players) nb_media_close(h);
    int left = -1;
    EXPECT_TRUE(waitFor([&] { return (left = serverStreams()) == 0; }))
        << left << " streams left on the server";
    expectANewPlayerIsHeard(files_.sequence("after.wav", kRate, {{"sine 660", 2}}), 660);
}

}  // namespace
}  // namespace tessel::media
