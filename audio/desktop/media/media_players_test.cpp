/*
 * Checks MediaPlayers and the C interface against the platform's players, with their output set to
 * a test clock so that positions move only when advancePlayerClock moves them and expected
 * positions can be exact. The tests cover handle numbering, zero answers and ignored commands for
 * unknown handles, files that cannot be played, durations as frames over rate, play, pause and
 * clamped seeks, a seek made before an MP3's length scan ends, and a close racing with other
 * threads. Each test builds its files through the fixture's SoundFiles and calls resetPlayers when
 * it ends.
 */
#include "audio/desktop/media/media_players.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "audio/desktop/media/c_interface.h"
#include "platform/avfaudio/control.h"
#include "platform/avfaudio/testing/sound_files.h"
#include "platform/foundation/tasks.h"

namespace tessel::media {
namespace {

using avfaudio::control::advancePlayerClock;

// Seek inputs that must clamp: a seek to not a number lands at 0, and one to infinity lands at the
// duration.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class MediaPlayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests rely on this output: positions below change only by the amounts passed to
        // advancePlayerClock.
        avfaudio::control::setPlayerOutput(avfaudio::control::PlayerOutput::testClock);
    }
    void TearDown() override { avfaudio::control::resetPlayers(); }

    // tone(name, rate, channels, frames) gives a file of that many frames; for example 800 frames
    // at 8000 Hz last 0.1 s.
    avfaudio::testing::SoundFiles files_;
};

TEST_F(MediaPlayersTest, HandlesCountFromOneAndOnlySuccessfulOpensTakeOne) {
    const std::string wav = files_.tone("tone.wav", 8000, 1, 800);
    MediaPlayers players;
    EXPECT_EQ(players.open(wav.c_str()), 1);
    // A failed open takes no handle, so the next successful one is 2, not 3.
    EXPECT_EQ(players.open(files_.file("notes.txt", "no sound").c_str()), 0);
    EXPECT_EQ(players.open(nullptr), 0);
    EXPECT_EQ(players.open(wav.c_str()), 2);
    players.close(1);
    // Handle 1 is closed but is not given out again; the next one is 3.
    EXPECT_EQ(players.open(wav.c_str()), 3);
    players.close(1);  // closed twice: nothing
    // 800 frames / 8000 Hz is exactly the double nearest 0.1, so an exact comparison holds.
    EXPECT_EQ(players.duration(2), 0.1);
    EXPECT_EQ(players.duration(1), 0);
}

TEST_F(MediaPlayersTest, UnknownAndClosedHandlesAnswerZeroAndIgnoreCommands) {
    MediaPlayers players;
    const std::int64_t open = players.open(files_.tone("tone.wav", 8000, 1, 8000).c_str());
    ASSERT_EQ(open, 1);
    players.play(open);
    // Playing for a while first gives the player a nonzero position, so the zeros read after the
    // close come from the closed handle and not from a fresh player.
    advancePlayerClock(0.5);
    players.close(open);
    // The closed handle, 0, a negative one, 2 (never issued) and both ends of the 64-bit range.
    for (std::int64_t handle :
         {open, std::int64_t{0}, std::int64_t{-1}, std::int64_t{2},
          std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(handle);
        players.play(handle);
        players.seek(handle, 0.25);
        players.pause(handle);
        players.close(handle);
        EXPECT_EQ(players.duration(handle), 0);
        EXPECT_EQ(players.position(handle), 0);
        EXPECT_EQ(players.playing(handle), 0);
    }
}

TEST_F(MediaPlayersTest, FilesThatCannotPlayOpenAsZero) {
    const std::string fifo = files_.folder() + "/pipe.wav";
    // A named pipe with no writer must also come back as 0.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    MediaPlayers players;
    for (const std::string& path :
         {files_.file("empty.wav", ""), files_.file("notes.txt", "Just some text, no sound.\n"),
          files_.tone("no-frames.wav", 8000, 1, 0), files_.folder() + "/missing.wav",
          files_.folder(), fifo, std::string("/dev/zero"), std::string("/dev/urandom"),
          std::string("")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(players.open(path.c_str()), 0);
    }
}

// Frame counts such as 44101 and 7919 are not multiples of the rate, so the duration must be the
// exact quotient and not a rounding of it.
TEST_F(MediaPlayersTest, DurationsAreTheFrameCountOverTheRate) {
    struct Case {
        const char* name;
        int rate;
        int channels;
        std::int64_t frames;
    };
    MediaPlayers players;
    for (const Case& c : {Case{"tone.wav", 44100, 2, 44101}, Case{"tone.flac", 16000, 1, 7919},
                          Case{"tone.ogg", 22050, 2, 33333}}) {
        SCOPED_TRACE(c.name);
        const std::int64_t handle =
            players.open(files_.tone(c.name, c.rate, c.channels, c.frames).c_str());
        ASSERT_GT(handle, 0);
        EXPECT_EQ(players.duration(handle), double(c.frames) / c.rate);
    }
    const std::string spoken = files_.speech("speech.wav", "Playback of a spoken sentence");
    const auto info = avfaudio::testing::SoundFiles::soxInfo(spoken);
    const std::int64_t handle = players.open(spoken.c_str());
    ASSERT_GT(handle, 0);
    EXPECT_EQ(players.duration(handle), double(info.frames) / info.rate);
}

TEST_F(MediaPlayersTest, PlayPauseSeekAndTheEndOnTheTestClock) {
    MediaPlayers players;
    // 16000 frames at 8000 Hz make 2 s.
    const std::int64_t h = players.open(files_.tone("tone.wav", 8000, 1, 16000).c_str());  // 2 s
    ASSERT_GT(h, 0);
    EXPECT_EQ(players.playing(h), 0);
    EXPECT_EQ(players.position(h), 0);

    players.play(h);
    EXPECT_EQ(players.playing(h), 1);
    advancePlayerClock(0.5);
    EXPECT_DOUBLE_EQ(players.position(h), 0.5);
    players.pause(h);
    EXPECT_EQ(players.playing(h), 0);
    advancePlayerClock(1);
    // While paused, the clock moving on leaves the position at 0.5.
    EXPECT_DOUBLE_EQ(players.position(h), 0.5);
    players.play(h);
    advancePlayerClock(0.25);
    EXPECT_DOUBLE_EQ(players.position(h), 0.75);

    struct Seek {
        double seconds;
        double position;
    };
    players.pause(h);
    for (const Seek& s : {Seek{-5, 0}, Seek{kNaN, 0}, Seek{-kInf, 0}, Seek{1.5, 1.5}, Seek{kInf, 2},
                          Seek{99, 2}, Seek{-0.0, 0}}) {
        SCOPED_TRACE(s.seconds);
        // Starting each case from 1 means a seek that did nothing would read 1 and fail the check.
        players.seek(h, 1);
        players.seek(h, s.seconds);
        EXPECT_EQ(players.position(h), s.position);
    }

    // Seeking while playing keeps playing from the new position.
    players.seek(h, 1);
    players.play(h);
    // Not a number seeks to 0 without stopping playback, so 0.5 s later the position reads 0.5.
    players.seek(h, kNaN);
    EXPECT_EQ(players.playing(h), 1);
    advancePlayerClock(0.5);
    EXPECT_DOUBLE_EQ(players.position(h), 0.5);
    // To the end: playback stops by itself.
    advancePlayerClock(1.5);
    // 0.5 s + 1.5 s reaches the 2 s duration, so playback has stopped by itself.
    EXPECT_EQ(players.playing(h), 0);
    advancePlayerClock(1);
    EXPECT_EQ(players.playing(h), 0);

    players.play(h);
    advancePlayerClock(0.5);
    // The close must stop the player even though it is mid-playback; the handle answers 0
    // afterwards.
    players.close(h);  // while playing
    EXPECT_EQ(players.playing(h), 0);
    EXPECT_EQ(players.position(h), 0);
}

// These calls use processMedia, which outlives the test, so the first handle is only required to
// be positive, not 1.
TEST_F(MediaPlayersTest, TheCInterfaceServesTheProcessPlayers) {
    EXPECT_EQ(nb_media_open(nullptr), 0);
    const std::int64_t first = nb_media_open(files_.tone("a.wav", 8000, 1, 4000).c_str());
    const std::int64_t second = nb_media_open(files_.tone("b.ogg", 8000, 1, 4000).c_str());
    ASSERT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    // 4000 frames at 8000 Hz make 0.5 s; an OGG file gives the same result as a WAV.
    EXPECT_EQ(nb_media_duration(second), 0.5);
    nb_media_play(second);
    advancePlayerClock(0.25);
    EXPECT_EQ(nb_media_playing(second), 1);
    EXPECT_DOUBLE_EQ(nb_media_position(second), 0.25);
    nb_media_seek(second, -5);
    EXPECT_EQ(nb_media_position(second), 0);
    nb_media_pause(second);
    EXPECT_EQ(nb_media_playing(second), 0);
    nb_media_close(first);
    nb_media_close(second);
    EXPECT_EQ(nb_media_duration(second), 0);
    // Closed handles are not reused: the next open takes second + 1.
    EXPECT_EQ(nb_media_open(files_.tone("c.flac", 8000, 1, 4000).c_str()), second + 1);
}

// A player resuming a saved position opens the file and seeks at once, before the scan of an MP3
// without a length header has found its length: the estimate from its size is far short of it
// (its loud start has the highest bit rate), and the seek is bounded only by what the scan finds.
// Until then the position reads as the estimate where the seek went past it (the scan is held
// here, so that the seek surely comes first).
TEST_F(MediaPlayersTest, ASeekAtOnceAfterOpeningAnMp3WithoutALengthHeaderIsKept) {
    // 0.5 s of noise and then 4 s of tones make about 4.5 s, so 4.25 s lies inside the file but
    // past an estimate drawn from the noisy start.
    const std::string wav =
        files_.sequence("loud.wav", 44100, {{"whitenoise", 0.5}, {"sine 440", 2}, {"sine 880", 2}});
    const std::string mp3 = files_.mp3("vbr-bare.mp3", wav, "-V 2 -t");
    struct Case {
        // For example, after = 4.25 means the 4.25 s seek survives the scan, and -1 means the
        // position must equal the duration found by the scan.
        double seconds, after;  // asked, then the position after the scan; -1: the end
    };
    for (const Case& c :
         {Case{4.25, 4.25}, Case{1e300, -1}, Case{kInf, -1}, Case{kNaN, 0}, Case{-kInf, 0}}) {
        SCOPED_TRACE(c.seconds);
        // Holding the scan makes sure the seek below comes before the length is known.
        avfaudio::control::holdLengthScans(true);
        const std::int64_t h = nb_media_open(mp3.c_str());
        ASSERT_GT(h, 0);
        const double estimate = nb_media_duration(h);
        // An estimate below 4.25 s makes every case a seek past what is known so far.
        ASSERT_LT(estimate, 4.25);
        nb_media_seek(h, c.seconds);
        // Not a number and -infinity read 0; the others read as the estimate until the scan ends.
        EXPECT_EQ(nb_media_position(h), c.after == 0 ? 0 : estimate);
        avfaudio::control::holdLengthScans(false);
        foundation::waitForDetached();  // the scan: the length is exact, beyond 4.25 s
        EXPECT_GT(nb_media_duration(h), 4.25);
        EXPECT_EQ(nb_media_position(h), c.after >= 0 ? c.after : nb_media_duration(h));
        // Played from there: the end at once, or on from the position; no conversion overflows.
        nb_media_play(h);
        advancePlayerClock(0.1);
        // From 4.25 s, 0.1 s of play stays inside the roughly 4.5 s file, so it is still playing;
        // from the end it stops at once.
        EXPECT_EQ(nb_media_playing(h), c.after >= 0 ? 1 : 0);
        nb_media_close(h);
    }
}

// Threads poll one handle while another thread closes it, and others play their own handles:
// the pollers finish on their own references and see 0 once the handle is gone.
TEST_F(MediaPlayersTest, ClosingWhileOtherThreadsPollAndPlayOthersIsClean) {
    // 8000 frames at 8000 Hz make 1 s.
    const std::string wav = files_.tone("tone.wav", 8000, 1, 8000);
    MediaPlayers players;
    for (int round = 0; round < 10; ++round) {
        const std::int64_t shared = players.open(wav.c_str());
        ASSERT_GT(shared, 0);
        players.play(shared);
        std::atomic<bool> closed{false};
        std::atomic<int> lateAnswers{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 3; ++i) {
            threads.emplace_back([&] {
                for (int n = 0; n < 200; ++n) {
                    // This is read before polling: if it is already true, the close below has
                    // returned, so any nonzero answer after it counts as late.
                    const bool wasClosed = closed.load();
                    const double position = players.position(shared);
                    const int playing = players.playing(shared);
                    // Commands on the shared handle are sent while it is closed, too.
                    players.seek(shared, 0.5);
                    if (wasClosed && (position != 0 || playing != 0)) ++lateAnswers;
                }
            });
        }
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([&] {
                for (int n = 0; n < 20; ++n) {
                    // These handles are opened, played and closed while the shared one is being
                    // closed, so the map changes under the pollers.
                    const std::int64_t own = players.open(wav.c_str());
                    players.play(own);
                    advancePlayerClock(0.01);
                    players.pause(own);
                    players.close(own);
                }
            });
        }
        players.close(shared);
        // Set only after close returns, so a poller that sees true started its polls after the
        // handle was gone.
        closed = true;
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(lateAnswers.load(), 0);
    }
}

}  // namespace
}  // namespace tessel::media
