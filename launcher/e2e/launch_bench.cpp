// Start-to-exit time of a trivial Java program started through Tessel from a bundle, against the
// same program started with `java -cp` and the same class path. Each iteration launches both, in
// alternating order, so that both see the same machine load; the counters give the mean wall
// time of each and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>

#include "launcher/e2e/bundle.h"

namespace {

using namespace tessel::launcher::e2e;
using Clock = std::chrono::steady_clock;

constexpr const char* kTrivial = "com.quorvane.tessel.launcher.probe.Trivial";

// Seconds from start to exit, or a negative value when the program failed.
double timed(const fs::path& program, const std::vector<std::string>& args) {
    const auto start = Clock::now();
    const Outcome outcome = run(program, args);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return outcome.status == 0 ? elapsed.count() : -1;
}

void launchTesselAgainstJava(benchmark::State& state) {
    TempDir dir;
    const Bundle bundle = makeBundle(
        dir.path(),
        std::string("[Application]\napp.classpath=$APPDIR/probe.jar\napp.mainclass=") + kTrivial);
    fs::copy_file(probeJar(), bundle.appdir / "probe.jar");
    const std::vector<std::string> javaArgs{"-cp", (bundle.appdir / "probe.jar").string(),
                                            kTrivial};

    const auto throughTessel = [&] { return timed(bundle.launcher, {}); };
    const auto withJava = [&] { return timed(javaExecutable(), javaArgs); };

    double tessel = 0;
    double java = 0;
    bool tesselFirst = true;
    for (auto _ : state) {
        double t = 0;
        double j = 0;
        if (tesselFirst) {
            t = throughTessel();
            j = withJava();
        } else {
            j = withJava();
            t = throughTessel();
        }
        if (t < 0 || j < 0) {
            state.SkipWithError("a launch failed");
            return;
        }
        tessel += t;
        java += j;
        state.SetIterationTime(t + j);
        tesselFirst = !tesselFirst;
    }
    const double launches = static_cast<double>(state.iterations());
    state.counters["Tessel_ms"] = 1000 * tessel / launches;
    state.counters["java_cp_ms"] = 1000 * java / launches;
    state.counters["ratio"] = tessel / java;
}

BENCHMARK(launchTesselAgainstJava)
    ->Name("launch/Tessel vs java -cp")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    // A start takes about 150 ms give or take 15 on a shared machine: 160 pairs put the mean's
    // error near 1 %, below the difference the ratio is read for.
    ->Iterations(160);

}  // namespace

BENCHMARK_MAIN();
