// How long the media calls keep their caller, on files of 6 and 60 minutes (MP3 at a constant
// bit rate with its length header, MP3 at a variable bit rate without one, FLAC, Ogg Vorbis):
// every call but open should take the same short time whatever the length; the MP3 scan, which
// runs on a task of its own, grows with it. Run it on its own for the calls without sound, or
// under testing/with_private_sound_server.sh to play to a private server (and then also see
// how long the sound takes to start).
//
// The files are made once by sox and lame, in bench_audio/ beside the program (about four
// minutes).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/desktop/media/c_interface.h"
#include "platform/avfaudio/control.h"
#include "platform/foundation/tasks.h"

namespace {

// MP3s as they usually come, 44.1 kHz stereo; the other files at 22.05 kHz mono, which sox
// makes faster and which changes nothing for the calls.
constexpr int kMp3Rate = 44100;
constexpr int kMp3Channels = 2;
constexpr int kRate = 22050;

struct BenchFile {
    const char* kind;
    int minutes;
    std::string path;
};

void run(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

// The file of the kind and length, made unless it is there from an earlier run.
std::string make(const std::string& folder, const std::string& kind, int minutes) {
    const std::string seconds = std::to_string(minutes * 60);
    const std::string base = folder + "/" + kind + "-" + std::to_string(minutes);
    // lame's options: a constant bit rate, or a variable one without the length header (-t).
    const char* lame = kind == "mp3-cbr" ? "-b 128" : kind == "mp3-vbr-bare" ? "-V 2 -t" : nullptr;
    const bool mp3 = lame != nullptr;
    // A slow sweep: sound that changes, at a steady level.
    const std::string synth = "sox -n -r " + std::to_string(mp3 ? kMp3Rate : kRate) + " -c " +
                              std::to_string(mp3 ? kMp3Channels : 1) + " -b 16 %s synth " +
                              seconds + " sine 200-2000 vol 0.5";
    auto soxTo = [&](const std::string& out) {
        std::string command = synth;
        command.replace(command.find("%s"), 2, out);
        return command;
    };
    const std::string path = base + "." + (mp3 ? "mp3" : kind);
    if (!std::filesystem::exists(path)) {
        run(mp3 ? soxTo("-t wav -") + " | lame --quiet " + lame + " - " + path + ".part"
                : soxTo("-t " + kind + " " + path + ".part"));
        std::filesystem::rename(path + ".part", path);
    }
    return path;
}

std::vector<BenchFile>& files() {
    static std::vector<BenchFile> made;
    return made;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A player on the file whose length scan has ended, so that its duration is exact.
std::int64_t openScanned(const BenchFile& file) {
    const std::int64_t h = nb_media_open(file.path.c_str());
    foundation::waitForDetached();
    return h;
}

// Times one call into the slowest-call counter and the benchmark's manual time.
template <typename F>
void timed(benchmark::State& state, double* slowest, F&& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const double took = seconds(std::chrono::steady_clock::now() - start);
    *slowest = std::max(*slowest, took);
    state.SetIterationTime(took);
}

void label(benchmark::State& state, const BenchFile& file, double slowest) {
    state.SetLabel(std::string(file.kind) + " " + std::to_string(file.minutes) + " min");
    state.counters["slowest_ms"] = slowest * 1e3;
}

// Opening (and closing): reads the file's header; an MP3's scan starts on a task.
void BM_Open(benchmark::State& state) {
    const BenchFile& file = files()[std::size_t(state.range(0))];
    double slowest = 0;
    for (auto _ : state) {
        std::int64_t h = 0;
        timed(state, &slowest, [&] { h = nb_media_open(file.path.c_str()); });
        nb_media_close(h);
    }
    foundation::waitForDetached();
    label(state, file, slowest);
}

// Plays from near the end, then pauses. With `untilSound` the time runs until the position
// moves: with a server, the time the decoder takes to reach the position (the clock starts with
// the sound); without one, none.
void playNearTheEnd(benchmark::State& state, bool untilSound) {
    const BenchFile& file = files()[std::size_t(state.range(0))];
    const std::int64_t h = openScanned(file);
    const double near = nb_media_duration(h) * 0.97;
    double slowest = 0;
    for (auto _ : state) {
        nb_media_seek(h, near);
        timed(state, &slowest, [&] {
            nb_media_play(h);
            // Bounded, so that a player whose clock never starts cannot hang the benchmark.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (untilSound && nb_media_position(h) <= near &&
                   std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        nb_media_pause(h);
    }
    nb_media_close(h);
    label(state, file, slowest);
}

// Play near the end of an hour-long MP3 took seconds when the call decoded to the position.
void BM_PlayNearTheEnd(benchmark::State& state) {
    playNearTheEnd(state, false);
}

// Seeks while playing, far apart.
void BM_SeekWhilePlaying(benchmark::State& state) {
    const BenchFile& file = files()[std::size_t(state.range(0))];
    const std::int64_t h = openScanned(file);
    const double duration = nb_media_duration(h);
    nb_media_play(h);
    double slowest = 0;
    bool late = false;
    for (auto _ : state) {
        late = !late;
        timed(state, &slowest, [&] { nb_media_seek(h, duration * (late ? 0.95 : 0.4)); });
    }
    nb_media_close(h);
    label(state, file, slowest);
}

// position() and playing() on one thread while another plays, seeks and pauses the same player.
void BM_PollWhileAnotherThreadSeeks(benchmark::State& state) {
    const BenchFile& file = files()[std::size_t(state.range(0))];
    const std::int64_t h = openScanned(file);
    const double duration = nb_media_duration(h);
    std::atomic<bool> done{false};
    std::thread other([&] {
        for (int n = 0; !done; ++n) {
            nb_media_seek(h, duration * (n % 2 == 0 ? 0.95 : 0.4));
            nb_media_play(h);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (n % 3 == 0) nb_media_pause(h);
        }
    });
    double slowest = 0;
    for (auto _ : state) {
        timed(state, &slowest, [&] {
            benchmark::DoNotOptimize(nb_media_position(h));
            benchmark::DoNotOptimize(nb_media_playing(h));
        });
    }
    done = true;
    other.join();
    nb_media_close(h);
    label(state, file, slowest);
}

void BM_TimeToSound(benchmark::State& state) {
    playNearTheEnd(state, true);
}

// The MP3 scan on its task, from open until the exact length is known: linear in the length.
void BM_Mp3Scan(benchmark::State& state) {
    const BenchFile& file = files()[std::size_t(state.range(0))];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t h = nb_media_open(file.path.c_str());
        foundation::waitForDetached();
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
        state.counters["length_s"] = nb_media_duration(h);
        nb_media_close(h);
    }
    label(state, file, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder =
        (std::filesystem::canonical("/proc/self/exe").parent_path() / "bench_audio").string();
    std::filesystem::create_directories(folder);
    for (const char* kind : {"mp3-cbr", "mp3-vbr-bare", "flac", "ogg"}) {
        for (int minutes : {6, 60}) files().push_back({kind, minutes, make(folder, kind, minutes)});
    }
    if (const char* server = std::getenv("PRIVATE_SOUND_SERVER")) {
        avfaudio::control::setSoundServerAddress(server);
    }

    for (std::size_t i = 0; i < files().size(); ++i) {
        const auto index = std::int64_t(i);
        benchmark::RegisterBenchmark("Open", BM_Open)->Arg(index)->UseManualTime();
        benchmark::RegisterBenchmark("PlayNearTheEnd", BM_PlayNearTheEnd)
            ->Arg(index)
            ->UseManualTime();
        benchmark::RegisterBenchmark("SeekWhilePlaying", BM_SeekWhilePlaying)
            ->Arg(index)
            ->UseManualTime();
        benchmark::RegisterBenchmark("PollWhileAnotherThreadSeeks", BM_PollWhileAnotherThreadSeeks)
            ->Arg(index)
            ->UseManualTime();
        benchmark::RegisterBenchmark("TimeToSound", BM_TimeToSound)
            ->Arg(index)
            ->UseManualTime()
            ->Iterations(10);
        if (std::string(files()[i].kind).rfind("mp3", 0) == 0) {
            benchmark::RegisterBenchmark("Mp3Scan", BM_Mp3Scan)
                ->Arg(index)
                ->UseManualTime()
                ->Iterations(3);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    foundation::waitForDetached();
    return 0;
}
