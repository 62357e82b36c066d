#pragma once
// Test control of the language-model stand-in. Deliverables never include this header.
//
// The world starts as this machine is: the model unavailable as not eligible, a context of
// kDefaultContextSize tokens, no model installed (requests fail with assetsUnavailable), no
// sessions recorded. The system version is foundation's (process_info_control.h).
// Every function is thread-safe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundationmodels/language_model.h"

namespace foundationmodels::control {

// The context size the model reports until a test sets another: the size of the first
// release's on-device model.
inline constexpr std::int64_t kDefaultContextSize = 4096;

void setAvailability(Availability availability);
void setContextSize(std::int64_t tokens);

struct ScriptedSnapshot {
    std::string content;  // the whole reply so far
    // The stream waits before delivering it until a test lets one stream pass (openGate) or the
    // reading task is cancelled; a cancelled task's stream then delivers it at once, so that no
    // cancelled job waits for a test.
    bool gated = false;
};

struct ScriptedFailure {
    // The generation error's kind; none throws an error of another type (std::runtime_error).
    std::optional<GenerationError::Kind> kind;
    std::string description;  // its localized description
};

// What every request answers until the model is replaced: the snapshots in order, then the
// failure if there is one, else the end of the reply.
struct ScriptedModel {
    std::vector<ScriptedSnapshot> snapshots;
    std::optional<ScriptedFailure> failure;
    // A request made while another stream is still open fails at once with concurrentRequests.
    bool refuseConcurrentRequests = false;
};

// Installs the model; requests made from now on answer from it.
void installScriptedModel(ScriptedModel model);

// Lets `count` gated snapshots pass, now or as streams reach their gates.
void openGate(int count = 1);
// Waits until streams have reached a gate `count` times since the last reset (each stream has
// then handed out every snapshot before that gate); false when the time-out passes first.
bool waitForGateArrivals(int count, std::chrono::milliseconds timeout);

// One request, as the model received it.
struct SessionRecord {
    std::string instructions;
    std::string prompt;
    std::optional<std::int32_t> maximumResponseTokens;
    std::size_t snapshotsDelivered = 0;
    bool refused = false;  // refused as a concurrent request
    bool ended = false;    // read to its end or its failure (not abandoned)
};

// The requests since the last reset, in the order they were made: the last 256 of them.
std::vector<SessionRecord> sessions();
// The streams neither read to their end nor dropped yet, whenever they were made.
int openStreams();

// Back to the machine's world. Streams waiting at a gate go on without waiting; their requests
// are no longer recorded.
void reset();

}  // namespace foundationmodels::control
