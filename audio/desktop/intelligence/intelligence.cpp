/*
 * Runs on-device language-model generation jobs, keyed by integer handles. nbAiStart creates a
 * shared IntelligenceJob and registers it in the map under intelligenceLock. It then detaches a
 * task running generate, which writes each streamed snapshot into the job. nbAiPoll copies a job's
 * fields under the lock and renders the JSON after unlocking. nbAiRelease removes the map entry
 * and cancels the task, while the task's own shared pointer keeps the job alive until it finishes.
 * Errors reach the job as codes through intelligenceFailure and codeOf.
 */
#include "audio/desktop/intelligence/intelligence.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "audio/desktop/intelligence/job_record.h"
#include "platform/foundation/process_info.h"
#include "platform/foundationmodels/language_model.h"

namespace tessel::intelligence {

namespace fm = foundationmodels;

// Constant-initialised (Mutex's defaulted constructor is constexpr, as std::mutex's is), so it is
// there before any caller.
constinit Mutex intelligenceLock;

namespace {

// Created on first use and never destroyed: tasks may still run while the process exits.
struct Jobs {
    std::map<std::int64_t, std::shared_ptr<IntelligenceJob>> intelligenceJobs
        GUARDED_BY(intelligenceLock);
    // The last handle issued. Because it starts at 0 and is pre-incremented, the first handle is
    // 1.
    std::int64_t intelligenceNext GUARDED_BY(intelligenceLock) = 0;
};

Jobs& jobs() {
    static Jobs* instance = new Jobs;
    return *instance;
}

bool systemHasModels() {
    return foundation::NSProcessInfo::processInfo().isOperatingSystemAtLeastVersion(
        fm::kFrameworkVersion);
}

// unsupportedGuide and decodingFailure have no code of their own and fall through to kOtherFailure
// (9).
std::int32_t codeOf(fm::GenerationError::Kind kind) {
    using Kind = fm::GenerationError::Kind;
    switch (kind) {
        case Kind::exceededContextWindowSize:
            return kContextExceeded;
        case Kind::guardrailViolation:
        case Kind::refusal:
            return kGuardrail;
        case Kind::rateLimited:
        case Kind::concurrentRequests:
            return kRateLimited;
        case Kind::unsupportedLanguageOrLocale:
            return kUnsupportedLanguage;
        case Kind::assetsUnavailable:
            return kAssetsUnavailable;
        case Kind::unsupportedGuide:
        case Kind::decodingFailure:
            break;
    }
    return kOtherFailure;
}

// fail takes the lock itself, so it must be called without intelligenceLock held.
void fail(IntelligenceJob& job, Failure failure) EXCLUDES(intelligenceLock) {
    MutexLock lock(intelligenceLock);
    job.error = failure.code;
    job.message = std::move(failure.message);
    job.done = true;
}

}  // namespace

Failure intelligenceFailure(std::exception_ptr error) {
    try {
        // The exception is rethrown so that the catch clauses can sort it by type. A generation
        // error is mapped by its kind, any other std::exception gives code 9 with its what() text,
        // and anything else gives code 9 with "unknown error".
        std::rethrow_exception(error);
    } catch (const fm::GenerationError& generation) {
        return {codeOf(generation.kind()), generation.localizedDescription()};
    } catch (const std::exception& other) {
        return {kOtherFailure, other.what()};
    } catch (...) {
        return {kOtherFailure, "unknown error"};
    }
}

void generate(std::shared_ptr<IntelligenceJob> job, const std::string& instructions,
              const std::string& prompt, std::int32_t maxTokens) {
    try {
        // The session is created inside the try block, so a failure to create it also ends the job
        // through fail.
        fm::LanguageModelSession session(fm::SystemLanguageModel::defaultModel(), instructions);
        fm::GenerationOptions options;
        if (maxTokens >= 1) options.maximumResponseTokens = maxTokens;  // else no limit
        fm::ResponseStream stream = session.streamResponse(prompt, options);
        // Each snapshot carries the whole reply so far, so the job's text is replaced each time
        // rather than appended to.
        while (std::optional<fm::Snapshot> snapshot = stream.next()) {
            // A released job's reply is not wanted any more; its stream is abandoned here.
            if (foundation::isCancelled()) break;
            MutexLock lock(intelligenceLock);
            job->text = std::move(snapshot->content);
        }
        MutexLock lock(intelligenceLock);
        job->done = true;
    } catch (...) {
        // A lock taken inside the try block is released during unwinding, before fail takes the
        // lock again.
        fail(*job, intelligenceFailure(std::current_exception()));
    }
}

std::int32_t nbAiAvailability() {
    // The version is checked first, so the model is queried only on systems that have the
    // framework.
    if (!systemHasModels()) return kSystemTooOld;
    const fm::Availability availability = fm::SystemLanguageModel::defaultModel().availability();
    if (availability.available) return kAvailable;
    switch (availability.reason) {
        case fm::UnavailableReason::deviceNotEligible:
            return kDeviceNotEligible;
        case fm::UnavailableReason::appleIntelligenceNotEnabled:
            return kIntelligenceNotEnabled;
        case fm::UnavailableReason::modelNotReady:
            return kModelNotReady;
        case fm::UnavailableReason::other:
            break;
    }
    return kUnavailableOtherwise;
}

std::int32_t nbAiContextSize() {
    if (!foundation::NSProcessInfo::processInfo().isOperatingSystemAtLeastVersion(
            fm::kContextSizeVersion)) {
        return kContextSizeBeforeReported;
    }
    const std::int64_t size = fm::SystemLanguageModel::defaultModel().contextSize();
    // Clamping keeps an oversized value in range: a reported size of 5,000,000,000 becomes
    // 2147483647.
    return std::int32_t(std::clamp<std::int64_t>(size, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

std::int64_t nbAiStart(const std::string& instructions, const std::string& prompt,
                       std::int32_t maxTokens) {
    auto job = std::make_shared<IntelligenceJob>();
    // The system version is checked before the lock is taken, so no system call runs while the
    // lock is held.
    const bool hasModels = systemHasModels();
    std::int64_t handle = 0;
    {
        MutexLock lock(intelligenceLock);
        if (!hasModels) {
            // Ended before it is registered, so that no poll ever sees it running.
            job->error = kNeedsNewerSystem;
            job->message = kNeedsNewerSystemText;
            job->done = true;
        }
        Jobs& state = jobs();
        // Once every handle has been issued, the function returns 0, and the new job is dropped
        // without being registered.
        if (state.intelligenceNext == std::numeric_limits<std::int64_t>::max()) return 0;
        handle = ++state.intelligenceNext;
        // Registered before its task starts, so that a poll right after the start finds it.
        state.intelligenceJobs.emplace(handle, job);
    }
    // A job for a system that is too old gets no task. Its polls show done, error 6 and
    // kNeedsNewerSystemText.
    if (!hasModels) return handle;
    foundation::DetachedTask task;
    try {
        // The task captures its own copies of the strings, because the referenced arguments do not
        // outlive this call. It also holds a copy of the job's shared pointer.
        task = foundation::detach([job, instructions, prompt, maxTokens] {
            generate(job, instructions, prompt, maxTokens);
        });
    } catch (...) {
        // No thread for the task: the job fails, as a generation failure would.
        fail(*job, intelligenceFailure(std::current_exception()));
        return handle;
    }
    bool released = false;
    {
        MutexLock lock(intelligenceLock);
        // The task is stored so that nbAiRelease can cancel it later.
        job->task = task;
        // A release between the registration and here found no task to cancel.
        released = !jobs().intelligenceJobs.contains(handle);
    }
    // The cancel happens after the lock is released, just as in nbAiRelease.
    if (released) task.cancel();
    return handle;
}

std::optional<std::string> nbAiPoll(std::int64_t handle) {
    // Until a job is found, the record is the unknown-handle one: done, error 9, "unknown
    // request".
    JobRecord record{"", true, kOtherFailure, kUnknownRequestText};
    {
        MutexLock lock(intelligenceLock);
        auto& map = jobs().intelligenceJobs;
        if (auto found = map.find(handle); found != map.end()) {
            const IntelligenceJob& job = *found->second;
            record = {job.text, job.done, job.error, job.message};
        }
    }
    // The JSON is built from the copied record after the lock is released.
    return jobRecordJson(record);
}

void nbAiRelease(std::int64_t handle) {
    std::optional<foundation::DetachedTask> task;
    {
        MutexLock lock(intelligenceLock);
        auto& map = jobs().intelligenceJobs;
        auto found = map.find(handle);
        if (found == map.end()) return;
        // The task is moved out under the lock and cancelled after unlocking. If nbAiStart has not
        // stored the task yet, this is empty, and nbAiStart cancels the task itself once it sees
        // the entry gone.
        task = std::move(found->second->task);
        map.erase(found);
    }
    // generate notices the cancellation through isCancelled when the next snapshot arrives.
    if (task) task->cancel();
}

}  // namespace tessel::intelligence
