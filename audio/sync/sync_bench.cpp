// Speed of sync at scale (not a test): a send, a send retried one record at a time, opening a
// saved state full of pending changes, and fetches of many records or many zones must each take
// time in proportion to their size. Each runs at sizes 10x apart and reports the time per record
// (or zone), which should stay flat as the size grows.

#include <benchmark/benchmark.h>

#include <string>

#include "audio/sync/record_rules.h"
#include "audio/sync/sync_session.h"
#include "audio/sync/wire_json.h"
#include "platform/cloudkit/control.h"
#include "platform/foundation/tasks.h"
#include "platform/security/control.h"

namespace {

namespace ck = cloudkit;
namespace control = cloudkit::control;
using tessel::sync::SendRequest;
using tessel::sync::SyncSession;
using tessel::sync::WireRecord;

WireRecord note(long i) {
    return {"r" + std::to_string(i), "Note", {{"body", tessel::sync::Bytes(16, 7)}}, std::nullopt};
}

// Runs a command and reads its events until "done", as the JVM's poller would.
void run(SyncSession& session, SyncSession::Command command) {
    if (session.start(std::move(command)) != 0) std::abort();
    for (;;) {
        auto popped = session.events().pop(60'000);
        if (!popped.event) std::abort();
        if (popped.event->find(R"("t":"done")") != std::string::npos) return;
    }
}

std::shared_ptr<SyncSession> opened(std::optional<std::string_view> state = {}) {
    auto session = SyncSession::create(state);
    run(*session, [](SyncSession& s) { return s.open(); });
    return session;
}

void closeAll(const std::shared_ptr<SyncSession>& session) {
    session->close();
    foundation::waitForDetached();
}

void fresh() {
    control::resetCloud();
    security::control::resetSignature();
}

void perItem(benchmark::State& state) {
    state.counters["per_item"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// Several rounds at each size: the first round of the largest pays for the heap's growth.
void sizes(benchmark::internal::Benchmark* b, long smallest) {
    b->Arg(smallest)
        ->Arg(smallest * 10)
        ->Iterations(4)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

SendRequest records(long n) {
    SendRequest request;
    for (long i = 0; i < n; ++i) request.records.push_back(note(i));
    return request;
}

// One send of n records in one batch.
void BM_Send(benchmark::State& state) {
    const auto request = records(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fresh();
        auto session = opened();
        state.ResumeTiming();
        run(*session, [&](SyncSession& s) { return s.send(request); });
        state.PauseTiming();
        closeAll(session);
        state.ResumeTiming();
    }
    perItem(state);
}
BENCHMARK(BM_Send)->Apply([](auto* b) { sizes(b, 10'000); });

// A batch over the request-size limit, so that every record is retried on its own.
void BM_SendRetriedOneAtATime(benchmark::State& state) {
    const auto request = records(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fresh();
        control::setRequestLimit(1024);
        auto session = opened();
        state.ResumeTiming();
        run(*session, [&](SyncSession& s) { return s.send(request); });
        state.PauseTiming();
        closeAll(session);
        state.ResumeTiming();
    }
    perItem(state);
}
BENCHMARK(BM_SendRetriedOneAtATime)->Apply([](auto* b) { sizes(b, 1'000); });

// Opening a saved state that lists n pending changes (which the session then clears).
void BM_OpenSavedState(benchmark::State& state) {
    nlohmann::json pending = nlohmann::json::array();
    for (long i = 0; i < state.range(0); ++i) {
        pending.push_back({{"save", true},
                           {"name", "r" + std::to_string(i)},
                           {"zone", tessel::sync::syncZone().zoneName},
                           {"owner", tessel::sync::syncZone().ownerName}});
    }
    const nlohmann::json engine = {{"version", 1},
                                   {"database", 0},
                                   {"zones", {}},
                                   {"pendingRecords", pending},
                                   {"pendingZones", {}}};
    const std::string saved = nlohmann::json{{"zone", true}, {"engine", engine}}.dump();
    fresh();
    for (auto _ : state) {
        auto session = opened(saved);
        state.PauseTiming();
        closeAll(session);
        state.ResumeTiming();
    }
    perItem(state);
}
BENCHMARK(BM_OpenSavedState)->Apply([](auto* b) { sizes(b, 10'000); });

// A fetch of n records of the sync zone, in pages.
void BM_FetchRecords(benchmark::State& state) {
    fresh();
    for (long i = 0; i < state.range(0); ++i) {
        ck::CKRecord record("Note", {"r" + std::to_string(i), tessel::sync::syncZone()});
        record.encryptedValues().setObject("body", tessel::sync::Bytes(16, 5));
        control::serverSave(record);
    }
    for (auto _ : state) {
        auto session = opened();
        run(*session, [](SyncSession& s) { return s.fetch(); });
        state.PauseTiming();
        closeAll(session);
        state.ResumeTiming();
    }
    perItem(state);
}
BENCHMARK(BM_FetchRecords)->Apply([](auto* b) { sizes(b, 10'000); });

// A fetch from a database of n zones, one record each.
void BM_FetchZones(benchmark::State& state) {
    fresh();
    for (long i = 0; i < state.range(0); ++i) {
        control::serverSave(ck::CKRecord("Note", {"r", {"Zone" + std::to_string(i)}}));
    }
    for (auto _ : state) {
        auto session = opened();
        run(*session, [](SyncSession& s) { return s.fetch(); });
        state.PauseTiming();
        closeAll(session);
        state.ResumeTiming();
    }
    perItem(state);
}
BENCHMARK(BM_FetchZones)->Apply([](auto* b) { sizes(b, 400); });

}  // namespace

BENCHMARK_MAIN();
