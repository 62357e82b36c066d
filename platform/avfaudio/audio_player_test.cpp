#include "platform/avfaudio/audio_player.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/avfaudio/control.h"
#include "platform/avfaudio/sound_file.h"
#include "platform/avfaudio/testing/sound_files.h"
#include "platform/foundation/tasks.h"

namespace avfaudio {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An MP3 without a length header holds the encoder's delay and padding (576 frames and up to
// one MPEG frame of 1152) and the decoder's delay (529) besides the sound it was made from.
constexpr double kMpegExtraFrames = 576 + 1152 + 529;

// Reads the decoder through to its end; the frames read.
std::int64_t framesToTheEnd(Decoder& decoder) {
    std::vector<float> buffer(4096 * std::size_t(decoder.channels()));
    std::int64_t total = 0;
    while (const std::int64_t got = decoder.read(buffer.data(), 4096)) total += got;
    return total;
}

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { control::setPlayerOutput(control::PlayerOutput::testClock); }
    void TearDown() override { control::resetPlayers(); }

    std::shared_ptr<AVAudioPlayer> open(const std::string& path) {
        std::string error;
        auto player = AVAudioPlayer::playerWithContentsOfFile(path, &error);
        EXPECT_NE(player, nullptr) << path << ": " << error;
        return player;
    }

    testing::SoundFiles files_;
};

TEST_F(AudioPlayerTest, DurationIsTheFrameCountOverTheRate) {
    struct Case {
        const char* name;
        int rate;
        int channels;
        std::int64_t frames;
    };
    for (const Case& c : {Case{"tone.wav", 8000, 1, 4000}, Case{"tone.aiff", 22050, 2, 12345},
                          Case{"tone.flac", 44100, 2, 22051}, Case{"tone.ogg", 48000, 1, 24007},
                          Case{"one.wav", 16000, 1, 1}}) {
        SCOPED_TRACE(c.name);
        auto player = open(files_.tone(c.name, c.rate, c.channels, c.frames));
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->duration(), double(c.frames) / c.rate);
        EXPECT_EQ(player->currentTime(), 0);
        EXPECT_FALSE(player->isPlaying());
    }
    // Speech whose length nobody here chose.
    const std::string spoken = files_.speech("hello.wav", "Hello from the media player");
    const testing::SoundFiles::Info info = testing::SoundFiles::soxInfo(spoken);
    auto player = open(spoken);
    ASSERT_NE(player, nullptr);
    EXPECT_GT(info.frames, 0);
    EXPECT_EQ(player->duration(), double(info.frames) / info.rate);
}

TEST_F(AudioPlayerTest, RefusesWhatIsNoReadableAudioFileWithoutWaiting) {
    const std::string fifo = files_.folder() + "/pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would hang
    const std::string wav = files_.tone("tone.wav", 8000, 1, 800);
    std::ifstream in(wav, std::ios::binary);
    std::string header(40, '\0');
    in.read(header.data(), std::streamsize(header.size()));
    for (const std::string& path :
         {files_.folder() + "/missing.wav", files_.folder(), std::string("/dev/zero"),
          std::string("/dev/null"), fifo, std::string("/proc/self/status"),
          files_.file("empty.wav", ""), files_.file("notes.txt", "Just some text, no sound.\n"),
          files_.file("cut.wav", header)}) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_EQ(AVAudioPlayer::playerWithContentsOfFile(path, &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(AudioPlayerTest, PositionFollowsTheClockWhilePlayingAndPlaybackEndsByItself) {
    auto player = open(files_.tone("tone.wav", 8000, 1, 8000));  // 1 s
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->prepareToPlay());
    control::advancePlayerClock(5);  // time passing before play moves nothing
    EXPECT_EQ(player->currentTime(), 0);

    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    control::advancePlayerClock(0.25);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.25);
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    control::advancePlayerClock(3);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.25);  // kept while paused

    ASSERT_TRUE(player->play());
    ASSERT_TRUE(player->play());  // playing already: no restart
    control::advancePlayerClock(0.5);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.75);
    EXPECT_TRUE(player->isPlaying());
    control::advancePlayerClock(0.25);  // exactly at the end
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0);
    control::advancePlayerClock(1);
    EXPECT_EQ(player->currentTime(), 0);

    player->setCurrentTime(0.5);
    ASSERT_TRUE(player->play());
    player->stop();
    control::advancePlayerClock(1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.5);
}

TEST_F(AudioPlayerTest, SettingThePositionClampsToTheFile) {
    auto player = open(files_.tone("tone.flac", 8000, 1, 16000));  // 2 s
    ASSERT_NE(player, nullptr);
    struct Case {
        double seconds;
        double position;
    };
    for (bool playing : {false, true}) {
        for (const Case& c : {Case{0.5, 0.5}, Case{-5, 0}, Case{kNaN, 0}, Case{-kInf, 0},
                              Case{kInf, 2}, Case{7, 2}, Case{2, 2}, Case{0, 0}}) {
            SCOPED_TRACE(::testing::Message() << c.seconds << (playing ? " playing" : " paused"));
            player->setCurrentTime(0.25);
            if (playing) player->play();
            player->setCurrentTime(c.seconds);
            // Set to the end while playing, playback ends and the player rewinds.
            const bool ended = playing && c.position == 2;
            EXPECT_EQ(player->currentTime(), ended ? 0 : c.position);
            EXPECT_EQ(player->isPlaying(), playing && !ended);
            player->pause();
        }
    }
    // Playing from the end ends at once.
    player->setCurrentTime(2);
    player->play();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0);
}

TEST_F(AudioPlayerTest, AFileWithoutFramesOpensAndEndsAtOnce) {
    auto player = open(files_.tone("silent.wav", 8000, 1, 0));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->duration(), 0);
    player->play();
    EXPECT_FALSE(player->isPlaying());
}

// The decoders the sound server is fed from: a read from any frame gives what a read from the
// start gives there, and a file that grows after it was opened is read to its first size only.
TEST_F(AudioPlayerTest, DecodersReadFromAnyFrameAndNoFurtherThanTheSizeAtOpening) {
    const std::string wav = files_.tone("tone.wav", 8000, 2, 4000);
    const std::string bare =
        files_.mp3("bare.mp3", files_.tone("long.wav", 44100, 2, 44100), "-V 4 -t");
    struct Case {
        std::string path;
        bool scanned;
        std::int64_t frames;  // made from; the MP3 adds up to kMpegExtraFrames
    };
    for (const Case& c :
         {Case{wav, false, 4000}, Case{bare, false, 44100}, Case{bare, true, 44100}}) {
        SCOPED_TRACE(c.path + (c.scanned ? " scanned" : ""));
        std::shared_ptr<SoundSource> source = SoundSource::open(c.path, nullptr);
        ASSERT_NE(source, nullptr);
        std::ofstream(c.path, std::ios::binary | std::ios::app) << std::string(64000, '\x11');
        std::shared_ptr<const StreamScan> scan;
        if (c.scanned) {
            auto scanner = Decoder::open(source);
            ASSERT_NE(scanner, nullptr);
            scan = scanner->scan();
            ASSERT_NE(scan, nullptr);
        }

        auto whole = Decoder::open(source, scan);
        ASSERT_NE(whole, nullptr);
        ASSERT_EQ(whole->channels(), 2);
        std::vector<float> all;
        std::vector<float> block(2 * 1000);
        while (const std::int64_t got = whole->read(block.data(), 1000)) {
            all.insert(all.end(), block.begin(), block.begin() + 2 * got);
        }
        const auto frames = std::int64_t(all.size() / 2);
        EXPECT_GE(frames, c.frames);
        EXPECT_LE(frames, c.path == wav ? c.frames : c.frames + std::int64_t(kMpegExtraFrames));
        ASSERT_EQ(whole->lengthIsExact(), c.path == wav || c.scanned);
        if (whole->lengthIsExact()) {
            EXPECT_EQ(frames, whole->frames());
        }
        ASSERT_GT(frames, 1334);

        auto later = Decoder::open(source, scan);
        ASSERT_NE(later, nullptr);
        ASSERT_TRUE(later->seek(1234));
        std::vector<float> tail(2 * 100);
        ASSERT_EQ(later->read(tail.data(), 100), 100);
        EXPECT_EQ(tail, std::vector<float>(all.begin() + 2 * 1234, all.begin() + 2 * 1334));
    }
}

// MP3s made by lame from 4.5 s of sound, with and without the header that names their length.
// The loud start makes the first frames' bit rate far higher than the rest's, so an estimate
// of the length of a variable-rate file without the header from its size is far too short.
class Mp3Test : public AudioPlayerTest {
protected:
    static constexpr int kRate = 44100;
    static constexpr double kSeconds = 4.5;

    std::string wav() {
        return files_.sequence("sound.wav", kRate,
                               {{"whitenoise", 0.5}, {"sine 440", 2}, {"sine 880", 2}});
    }
    struct Kind {
        const char* name;
        const char* options;
        bool header;
    };
    static constexpr Kind kKinds[] = {{"cbr.mp3", "-b 96", true},
                                      {"vbr.mp3", "-V 2", true},
                                      {"cbr-bare.mp3", "-b 96 -t", false},
                                      {"vbr-bare.mp3", "-V 2 -t", false}};
};

TEST_F(Mp3Test, TheLengthIsExactOnceScannedAndDecodersReadToIt) {
    const std::string from = wav();
    ASSERT_EQ(testing::SoundFiles::soxInfo(from).frames, std::int64_t(kSeconds * kRate));
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = files_.mp3(kind.name, from, kind.options);
        auto player = open(path);
        ASSERT_NE(player, nullptr);
        foundation::waitForDetached();  // the scan
        const double duration = player->duration();
        if (kind.header) {
            // The header names the encoder's delay and padding, which are not played.
            EXPECT_EQ(duration, kSeconds);
        } else {
            EXPECT_GE(duration, kSeconds);
            EXPECT_LE(duration, kSeconds + kMpegExtraFrames / kRate);
        }
        // Any decoder, scanned or not, decodes as many frames as the length says.
        std::shared_ptr<SoundSource> source = SoundSource::open(path, nullptr);
        ASSERT_NE(source, nullptr);
        auto decoder = Decoder::open(source);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(framesToTheEnd(*decoder), std::int64_t(std::llround(duration * kRate)));
    }
}

TEST_F(Mp3Test, PlaybackEndsAtTheExactLength) {
    auto player = open(files_.mp3("vbr-bare.mp3", wav(), "-V 2 -t"));
    ASSERT_NE(player, nullptr);
    foundation::waitForDetached();
    // Late on the clock, where a span worked out as the difference of two times falls short of
    // the length in floating point.
    control::advancePlayerClock(1e6 + 0.1);
    const double duration = player->duration();
    ASSERT_GE(duration, kSeconds);
    ASSERT_TRUE(player->play());
    control::advancePlayerClock(kSeconds - 0.25);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTime(), kSeconds - 0.25);
    player->setCurrentTime(7);  // clamped to the exact length: the end
    EXPECT_FALSE(player->isPlaying());
    ASSERT_TRUE(player->play());
    control::advancePlayerClock(duration);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0);
}

// A seek made at once after opening, as a player resuming a saved position makes it, keeps
// its position for when the scan has found the length: the estimate of a variable-rate file
// without a length header is far short of it. Until then the position reads as no more than the
// estimate, as the duration does, whatever was asked (with the scan held, the estimate stays).
TEST_F(Mp3Test, ASeekRightAfterOpeningIsKeptAndReadsAsNoMoreThanTheEstimate) {
    const std::string path = files_.mp3("vbr-bare.mp3", wav(), "-V 2 -t");
    constexpr double kLater = 0.125;  // the test clock moves on while the scan is held
    struct Case {
        double seconds;
        double kept;  // the position once the length is exact (when paused); -1: the end
    };
    for (const bool playing : {false, true}) {
        for (const Case& c : {Case{4.25, 4.25}, Case{1e300, -1}, Case{kInf, -1}, Case{kNaN, 0},
                              Case{-kInf, 0}, Case{0.5, 0.5}}) {
            SCOPED_TRACE(::testing::Message() << c.seconds << (playing ? " playing" : " paused"));
            control::holdLengthScans(true);
            auto player = open(path);
            ASSERT_NE(player, nullptr);
            const double estimate = player->duration();
            ASSERT_LT(estimate, 4.25) << "the fixture's estimate is short of the length";
            if (playing) {
                ASSERT_TRUE(player->play());
            }
            player->setCurrentTime(c.seconds);
            const double asked = c.kept >= 0 ? c.kept : kInf;
            EXPECT_EQ(player->currentTime(), std::min(asked, estimate));
            control::advancePlayerClock(kLater);
            const double moved = asked + (playing ? kLater : 0);
            EXPECT_DOUBLE_EQ(player->currentTime(), std::min(moved, estimate));
            EXPECT_EQ(player->duration(), estimate);
            EXPECT_EQ(player->isPlaying(), playing);  // no end before the length is exact

            control::holdLengthScans(false);
            foundation::waitForDetached();  // the scan: the length is exact, and beyond 4.25
            ASSERT_GT(player->duration(), 4.25);
            if (c.kept >= 0) {
                EXPECT_DOUBLE_EQ(player->currentTime(), moved);
                EXPECT_EQ(player->isPlaying(), playing);
            } else {
                // At the end: a playing player has ended there and rewound.
                EXPECT_EQ(player->currentTime(), playing ? 0 : player->duration());
                EXPECT_FALSE(player->isPlaying());
            }
        }
    }
}

// Standard error redirected into a temporary file while `work` runs.
template <typename Work>
std::string standardErrorOf(Work&& work) {
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(::fileno(capture), 2);
    work();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(capture);
    std::string text;
    for (int c; (c = std::fgetc(capture)) != EOF;) text += char(c);
    std::fclose(capture);
    return text;
}

// Damaged MP3s, patched from lame's: a length header whose byte count is off, and a run of
// bytes that is no frame in the middle. libmpg123 comments on both; the library prints nothing.
TEST_F(Mp3Test, DamagedFilesOpenAndPlayWithoutAWordOnStandardError) {
    std::ifstream in(files_.mp3("vbr.mp3", wav(), "-V 2"), std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The Xing header: its flags, then the frame count and the byte count.
    std::string sizeOff = good;
    const std::size_t xing = sizeOff.find("Xing");
    ASSERT_NE(xing, std::string::npos);
    ASSERT_TRUE((std::uint8_t(sizeOff[xing + 7]) & 3) == 3) << "frames and bytes present";
    sizeOff[xing + 12] = char(0x7F);  // the byte count's high byte: far more than the file
    std::string garbled = good;
    for (std::size_t i = garbled.size() / 2; i < garbled.size() / 2 + 600; ++i)
        garbled[i] = char(0x55);
    for (const auto& [name, bytes] :
         {std::pair{"size-off.mp3", sizeOff}, std::pair{"garbled.mp3", garbled}}) {
        SCOPED_TRACE(name);
        const std::string path = files_.file(name, bytes);
        const std::string printed = standardErrorOf([&] {
            auto player = open(path);
            ASSERT_NE(player, nullptr);
            foundation::waitForDetached();  // the scan reads the file through
            ASSERT_TRUE(player->play());
            control::advancePlayerClock(1);
            player->pause();
        });
        EXPECT_EQ(printed, "");
    }
}

// A socket that takes connections and never answers: a sound server that hangs.
class MuteServer {
public:
    explicit MuteServer(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 8) == 0;
    }
    ~MuteServer() { goAway(); }
    bool listening() const { return listening_; }
    void goAway() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        ::unlink(path_.c_str());
    }

private:
    std::string path_;
    int fd_ = -1;
    bool listening_ = false;
};

// Without a sound server that answers, playback runs silently in real time; a server that hangs
// or goes away holds up no call. (No test reaches a real server.)
TEST_F(AudioPlayerTest, WithoutAnAnsweringServerPlaybackRunsSilentlyInRealTime) {
    control::setPlayerOutput(control::PlayerOutput::soundServer);
    const std::string wav = files_.tone("tone.wav", 8000, 1, 80000);  // 10 s
    MuteServer mute(files_.folder() + "/mute");
    ASSERT_TRUE(mute.listening());
    for (bool hanging : {false, true}) {
        const std::string address = "unix:" + files_.folder() + (hanging ? "/mute" : "/nobody");
        SCOPED_TRACE(address);
        control::setSoundServerAddress(address);
        auto player = open(wav);
        ASSERT_NE(player, nullptr);
        ASSERT_TRUE(player->prepareToPlay());
        ASSERT_TRUE(player->play());
        double last = 0;
        for (int i = 0; i < 50; ++i) {
            if (hanging && i == 25) mute.goAway();
            EXPECT_TRUE(player->isPlaying());
            const double now = player->currentTime();
            EXPECT_GE(now, last);
            last = now;
            ::usleep(1000);
        }
        EXPECT_GT(last, 0);
        player->pause();
        EXPECT_FALSE(player->isPlaying());
        const double paused = player->currentTime();
        ::usleep(2000);
        EXPECT_EQ(player->currentTime(), paused);
    }
}

}  // namespace
}  // namespace avfaudio
