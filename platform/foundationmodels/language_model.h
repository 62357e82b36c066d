#pragma once
// FoundationModels as the audio library uses it: the system's on-device language model, its
// availability and context size, and sessions that stream a reply to a prompt as snapshots.
//
// The framework exists only from macOS 26 on (the version of foundation's process information);
// the library links it weakly and must not touch it on an older system. Here every entry point
// then throws FrameworkUnavailable, as close as C++ comes to calling a missing symbol.
// `SystemLanguageModel::contextSize` exists only from 26.4 on, likewise.
//
// This machine has no on-device model: the default model is unavailable as not eligible, and a
// request fails with assetsUnavailable. Tests install a scripted model through control.h.
//
// Thread safety: every function may be called from any thread; one ResponseStream is read by one
// thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/foundation/process_info.h"

namespace foundationmodels {

// The first system that ships the framework, and the first whose model reports its context size.
inline constexpr foundation::NSOperatingSystemVersion kFrameworkVersion{26, 0, 0};
inline constexpr foundation::NSOperatingSystemVersion kContextSizeVersion{26, 4, 0};

// Thrown by every entry point on a system older than the one that ships the framework or the
// member.
class FrameworkUnavailable : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

enum class UnavailableReason {
    deviceNotEligible,
    appleIntelligenceNotEnabled,
    modelNotReady,
    other,  // a reason later systems add, unknown to this code
};

struct Availability {
    bool available = false;
    UnavailableReason reason = UnavailableReason::deviceNotEligible;  // when not available
};

// The errors a session's generation throws. Any other error may come out of a stream too.
class GenerationError : public std::runtime_error {
public:
    enum class Kind {
        exceededContextWindowSize,
        assetsUnavailable,
        guardrailViolation,
        unsupportedGuide,
        unsupportedLanguageOrLocale,
        decodingFailure,
        rateLimited,
        concurrentRequests,
        refusal,
    };

    GenerationError(Kind kind, const std::string& localizedDescription)
        : std::runtime_error(localizedDescription), kind_(kind) {}

    Kind kind() const { return kind_; }
    // The user-facing text of the error.
    std::string localizedDescription() const { return what(); }

private:
    Kind kind_;
};

class SystemLanguageModel {
public:
    SystemLanguageModel(const SystemLanguageModel&) = delete;
    SystemLanguageModel& operator=(const SystemLanguageModel&) = delete;

    // The system's general-purpose model. Throws FrameworkUnavailable before macOS 26.
    static SystemLanguageModel& defaultModel();

    // Whether the model can serve requests now, and why not.
    Availability availability() const;
    // The number of tokens the model's context holds. Throws FrameworkUnavailable before 26.4.
    std::int64_t contextSize() const;

private:
    SystemLanguageModel() = default;
};

struct GenerationOptions {
    // The longest reply in tokens; none for no limit.
    std::optional<std::int32_t> maximumResponseTokens;
};

// The reply so far: each snapshot holds the whole text generated up to that point.
struct Snapshot {
    std::string content;
};

// The snapshots of one request, read in order by next(). Movable, not copyable. Dropping the
// stream abandons the request.
class ResponseStream {
public:
    class State;
    explicit ResponseStream(std::unique_ptr<State> state);
    ResponseStream(ResponseStream&&) noexcept;
    ResponseStream& operator=(ResponseStream&&) noexcept;
    ~ResponseStream();

    // Waits for the next snapshot and returns it; none at the end of the reply. Throws the
    // generation's error (a GenerationError or another exception) where the reply fails; after
    // the end or an error, further calls return none.
    std::optional<Snapshot> next();

private:
    std::unique_ptr<State> state_;
};

class LanguageModelSession {
public:
    // A session on the model with no tools and the given instructions. Throws
    // FrameworkUnavailable before macOS 26.
    LanguageModelSession(SystemLanguageModel& model, std::string instructions);
    LanguageModelSession(const LanguageModelSession&) = delete;
    LanguageModelSession& operator=(const LanguageModelSession&) = delete;

    // Starts generating a reply to the prompt. Errors of the request, including its refusal,
    // come out of the stream's next().
    ResponseStream streamResponse(const std::string& prompt, const GenerationOptions& options);

private:
    std::string instructions_;
};

}  // namespace foundationmodels
