// Start-to-exit time of a trivial Java program started through Tessel from a bundle, against the
// same program started with `java -cp` and the same class path; prints the ratio at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

#include "launcher/e2e/bundle.h"

namespace {

using namespace tessel::launcher::e2e;

constexpr const char* kTrivial = "com.quorvane.tessel.launcher.probe.Trivial";

void launch(benchmark::State& state, const fs::path& program,
            const std::vector<std::string>& args) {
    for (auto _ : state) {
        const Outcome outcome = run(program, args);
        if (outcome.status != 0) {
            state.SkipWithError(("exit status " + std::to_string(outcome.status) + ": " +
                                 outcome.err).c_str());
            break;
        }
    }
}

// Keeps each benchmark's wall time per launch for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred) {
                seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    double time(const std::string& name) const {
        const auto found = seconds_.find(name);
        return found == seconds_.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TempDir dir;
    const Bundle bundle = makeBundle(
        dir.path(),
        std::string("[Application]\napp.classpath=$APPDIR/probe.jar\napp.mainclass=") + kTrivial);
    fs::copy_file(probeJar(), bundle.appdir / "probe.jar");
    const std::string classPath = (bundle.appdir / "probe.jar").string();

    benchmark::RegisterBenchmark("launch/Tessel", launch, bundle.launcher,
                                 std::vector<std::string>{})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(5);
    benchmark::RegisterBenchmark("launch/java -cp", launch, javaExecutable(),
                                 std::vector<std::string>{"-cp", classPath, kTrivial})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(5);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double tessel = reporter.time("launch/Tessel");
    const double java = reporter.time("launch/java -cp");
    if (tessel > 0 && java > 0) {
        std::printf("Tessel / java -cp, start to exit: %.3f\n", tessel / java);
    }
    benchmark::Shutdown();
    return 0;
}
