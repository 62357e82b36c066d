/*
 * Answers the system speech recogniser's status for a language and runs installations of its
 * assets behind the C interface's module functions. nbAppleSpeechInstall registers an InstallJob
 * in installs(), then detaches a task that runs AppleSpeech::install and ends by calling finish on
 * the job. While it runs, install publishes the platform's progress object through setProgress.
 * nbAppleSpeechInstallProgress polls the job's fraction and drops the handle at the first answer
 * that is an end. The job's mutex guards the progress object, end flag and failure text that the
 * task and the polls share.
 */
#include "audio/speech/apple_assets.h"

#include <algorithm>
#include <cmath>

#include "audio/speech/errors.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/tasks.h"

namespace tessel::speech {

namespace {
// The first system that ships the speech transcriber.
constexpr foundation::NSOperatingSystemVersion firstTranscriberSystem{26, 0, 0};
}  // namespace

bool systemHasTranscriber() {
    return foundation::NSProcessInfo::processInfo().isOperatingSystemAtLeastVersion(
        firstTranscriberSystem);
}

std::shared_ptr<::speech::SpeechTranscriber> transcriberModule(const ::speech::Locale& locale) {
    return std::make_shared<::speech::SpeechTranscriber>(
        locale, std::vector{::speech::ResultAttributeOption::audioTimeRange,
                            ::speech::ResultAttributeOption::transcriptionConfidence});
}

void InstallJob::setProgress(std::shared_ptr<const ::speech::Progress> progress) {
    MutexLock lock(mutex_);
    progress_ = std::move(progress);
}

void InstallJob::finish(std::optional<std::string> failure) {
    MutexLock lock(mutex_);
    finished_ = true;
    failure_ = std::move(failure);
}

double InstallJob::fraction() const {
    std::shared_ptr<const ::speech::Progress> progress;
    {
        MutexLock lock(mutex_);
        // An ended job answers from its end state, whatever the progress object last said, so a
        // finished download reads 1.0 even if its fraction stopped short of it.
        if (finished_) return failure_ ? failedFraction : 1.0;
        // The progress object is copied out under the lock and read after the lock is released, so
        // reading its fraction never holds up finish or setProgress.
        progress = progress_;
    }
    if (!progress) return 0.0;
    const double completed = progress->fractionCompleted();
    // A NaN would read as neither running nor ended; it says nothing, so it counts as 0.
    if (std::isnan(completed) || completed <= 0) return 0.0;
    // Capped so that a running job never answers 1.0, which polls take as the end; for example, a
    // reported 1.7 answers 0.99 and a reported 0.5 answers 0.5.
    return std::min(completed, runningFractionLimit);
}

std::optional<std::string> InstallJob::failure() const {
    MutexLock lock(mutex_);
    return failure_;
}

namespace AppleSpeech {

std::int32_t status(const std::string& language) {
    if (!::speech::SpeechTranscriber::isAvailable()) return statusUnavailable;
    const std::optional<::speech::Locale> supported =
        ::speech::SpeechTranscriber::supportedLocale(::speech::Locale(language));
    if (!supported) return statusUnsupported;
    const std::string identifier = supported->bcp47Identifier();
    // Matched by the supported locale's BCP-47 identifier, not by the text passed in, so "english"
    // counts as installed when a locale with that identifier is installed.
    for (const ::speech::Locale& installed : ::speech::SpeechTranscriber::installedLocales())
        if (installed.bcp47Identifier() == identifier) return statusInstalled;
    return statusNotInstalled;
}

void install(const std::string& language, InstallJob& job) {
    const std::optional<::speech::Locale> supported =
        ::speech::SpeechTranscriber::supportedLocale(::speech::Locale(language));
    if (!supported) throw SpeechFailure("unsupported language " + language);
    try {
        ::speech::AssetInventory::reserve(*supported);
    } catch (...) {
        // The reservation only asks for room; the installation goes on without it.
    }
    const std::shared_ptr<::speech::AssetInstallationRequest> request =
        ::speech::AssetInventory::assetInstallationRequest({transcriberModule(*supported)});
    // The task then calls finish with no failure, so the first poll answers 1.0.
    if (!request) return;  // nothing to install
    job.setProgress(request->progress());
    request->downloadAndInstall();
}

}  // namespace AppleSpeech

std::int32_t nbAppleSpeechStatus(const char* language) {
    if (!systemHasTranscriber() || language == nullptr) return statusUnavailable;
    try {
        const std::string text(language);
        // The status is worked out in the task runtime while this thread waits; any throw,
        // including one from the wait, answers unavailable.
        return foundation::blocking([&] { return AppleSpeech::status(text); });
    } catch (...) {
        return statusUnavailable;
    }
}

std::int32_t nbAppleSpeechInstall(const char* language) {
    if (!systemHasTranscriber()) {
        setLastError(requiresMacOS26);
        return -1;
    }
    if (language == nullptr) {
        setLastError("no language given");
        return -1;
    }
    auto job = std::make_shared<InstallJob>();
    // A handle of 0 is taken to mean that none is left.
    const std::int32_t handle = installs().add(job);
    if (handle == 0) {
        setLastError("no installation handle left");
        return -1;
    }
    try {
        // The job is captured by shared pointer, so it outlives this call for the task and for
        // later polls; the language is copied into the task because the caller's string may be
        // gone by then.
        foundation::detach([job, text = std::string(language)] {
            try {
                AppleSpeech::install(text, *job);
                job->finish(std::nullopt);
            } catch (...) {
                // Any throw from install, such as SpeechFailure for an unsupported language or a
                // platform error, ends the job failed with its description.
                job->finish(describe(std::current_exception()));
            }
        });
    } catch (...) {
        // No thread for the task: the job would never end, so it is not left registered.
        installs().remove(handle);
        setLastError(installationNotStarted);
        return -1;
    }
    return handle;
}

double nbAppleSpeechInstallProgress(std::int32_t installation) {
    const std::shared_ptr<InstallJob> job = installs().get(installation);
    if (!job) {
        setLastError("unknown installation " + std::to_string(installation));
        return failedFraction;
    }
    const double fraction = job->fraction();
    // The failure text becomes the last error before the handle is forgotten; a later poll of the
    // same handle then answers "unknown installation".
    if (fraction < 0) {
        setLastError(job->failure().value_or("installation failed"));
        installs().remove(installation);
    } else if (fraction >= 1) {
        installs().remove(installation);
    }
    return fraction;
}

}  // namespace tessel::speech
