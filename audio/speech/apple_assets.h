#pragma once
// The system speech recogniser's status for a language and the installation of its assets. An
// installation runs as its own task; the JVM gets a handle at once and polls its progress until
// it reports an end. Every function may be called from any thread outside the task runtime;
// only the status waits (while it is worked out), and nothing waits for a download.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/speech/handles.h"
#include "base/mutex.h"
#include "platform/speech/speech.h"

namespace tessel::speech {

// Status answers.
inline constexpr std::int32_t statusUnavailable = 0;
inline constexpr std::int32_t statusUnsupported = 1;
inline constexpr std::int32_t statusNotInstalled = 2;
inline constexpr std::int32_t statusInstalled = 3;

// The highest fraction a running installation reports: 1.0 means that it ended.
inline constexpr double runningFractionLimit = 0.99;
// The poll answer of a failed installation or an unknown handle.
inline constexpr double failedFraction = -1.0;

// The text every call answers with on a system older than macOS 26.
inline constexpr const char* requiresMacOS26 = "Apple speech transcription requires macOS 26";
// The last-error text of an installation whose task could not be started.
inline constexpr const char* installationNotStarted = "could not start the installation";

// True from macOS 26 on, the first system with the speech transcriber.
bool systemHasTranscriber();

// The transcriber module both installation and transcription use for a locale: no
// transcription or reporting options, results with their audio time ranges and confidences.
std::shared_ptr<::speech::SpeechTranscriber> transcriberModule(const ::speech::Locale& locale);

// One installation of a language's assets, shared by its task and the polls.
class InstallJob {
public:
    // Publishes the platform's progress object once the installation request exists.
    void setProgress(std::shared_ptr<const ::speech::Progress> progress) EXCLUDES(mutex_);
    // Records the end of the task: failed with the text, or done.
    void finish(std::optional<std::string> failure) EXCLUDES(mutex_);
    // -1.0 when failed, 1.0 when done; while running, the progress object's fraction (0 before
    // it exists, and for a NaN) raised to 0 and lowered to runningFractionLimit.
    double fraction() const EXCLUDES(mutex_);
    std::optional<std::string> failure() const EXCLUDES(mutex_);

private:
    mutable Mutex mutex_;
    std::shared_ptr<const ::speech::Progress> progress_ GUARDED_BY(mutex_);
    bool finished_ GUARDED_BY(mutex_) = false;
    std::optional<std::string> failure_ GUARDED_BY(mutex_);
};

namespace AppleSpeech {

// 0 unavailable, 1 unsupported, 2 supported without assets, 3 installed: a locale among the
// installed ones has the supported locale's BCP-47 identifier. Raises nothing.
std::int32_t status(const std::string& language);
// Installs the language's assets, publishing the request's progress in the job. Raises
// SpeechFailure "unsupported language <language>" or the platform's errors; a failed
// reservation is not a failure.
void install(const std::string& language, InstallJob& job);

}  // namespace AppleSpeech

// The C interface's module functions (see apple_c_interface.h).
std::int32_t nbAppleSpeechStatus(const char* language);
std::int32_t nbAppleSpeechInstall(const char* language);
double nbAppleSpeechInstallProgress(std::int32_t installation);

}  // namespace tessel::speech
