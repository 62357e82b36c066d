#pragma once
// Language-model jobs: the JVM asks whether the system's on-device model is available and how
// large its context is, starts generation jobs, polls each job's growing reply as a JSON record
// and releases the job. Each job runs as a detached task; nothing calls back into the JVM.
//
// Every function may be called from any thread. intelligenceLock is held only while the job map
// or a job's fields are read or written, never while the model runs or JSON is made.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "platform/foundation/tasks.h"

namespace tessel::intelligence {

// Availability codes.
inline constexpr std::int32_t kAvailable = 0;
inline constexpr std::int32_t kDeviceNotEligible = 1;
inline constexpr std::int32_t kIntelligenceNotEnabled = 2;
inline constexpr std::int32_t kModelNotReady = 3;
inline constexpr std::int32_t kSystemTooOld = 4;
inline constexpr std::int32_t kUnavailableOtherwise = 5;

// Job error codes.
inline constexpr std::int32_t kNoError = 0;
inline constexpr std::int32_t kContextExceeded = 1;
inline constexpr std::int32_t kGuardrail = 2;    // also a refusal
inline constexpr std::int32_t kRateLimited = 3;  // also too many concurrent requests
inline constexpr std::int32_t kUnsupportedLanguage = 4;
inline constexpr std::int32_t kAssetsUnavailable = 5;
inline constexpr std::int32_t kNeedsNewerSystem = 6;
inline constexpr std::int32_t kOtherFailure = 9;  // also the unknown handle's code

inline constexpr char kNeedsNewerSystemText[] = "Apple Intelligence needs macOS 26";
inline constexpr char kUnknownRequestText[] = "unknown request";

// The context size the model had before the system reported it (macOS 26.0 to 26.3).
inline constexpr std::int32_t kContextSizeBeforeReported = 4096;

// Guards every job's fields and the job map.
extern Mutex intelligenceLock;

// One generation job. Shared by the job map and its task, which may outlive the map's entry.
struct IntelligenceJob {
    std::string text GUARDED_BY(intelligenceLock);  // the latest snapshot: the reply so far
    bool done GUARDED_BY(intelligenceLock) = false;
    std::int32_t error GUARDED_BY(intelligenceLock) = kNoError;
    std::string message GUARDED_BY(intelligenceLock);
    std::optional<foundation::DetachedTask> task GUARDED_BY(intelligenceLock);
};

struct Failure {
    std::int32_t code = kOtherFailure;
    std::string message;
};
// An error of the generation as its code and its description.
Failure intelligenceFailure(std::exception_ptr error);

// Runs the job's generation on the calling task: streams the reply into the job's text until it
// ends, fails or the task is cancelled, then marks it done. The system must be macOS 26 or later.
void generate(std::shared_ptr<IntelligenceJob> job, const std::string& instructions,
              const std::string& prompt, std::int32_t maxTokens);

std::int32_t nbAiAvailability();
std::int32_t nbAiContextSize();
// Registers a job and starts its generation; returns its handle (1, 2, ... never reused), or 0
// once every handle has been issued.
std::int64_t nbAiStart(const std::string& instructions, const std::string& prompt,
                       std::int32_t maxTokens);
// The job's record, or the unknown-handle record; none when it cannot be made.
std::optional<std::string> nbAiPoll(std::int64_t handle);
// Forgets the job and cancels its generation; an unknown handle does nothing.
void nbAiRelease(std::int64_t handle);

}  // namespace tessel::intelligence
