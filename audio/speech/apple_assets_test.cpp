// The system recogniser's status and asset installation on the simulated Speech framework.

#include "audio/speech/apple_assets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

#include "audio/speech/apple_c_interface.h"
#include "audio/speech/c_interface.h"
#include "platform/foundation/process_info_control.h"
#include "platform/foundation/tasks.h"
#include "platform/foundation/testing/no_new_threads.h"
#include "platform/speech/control.h"

namespace tessel::speech {
namespace {

namespace sc = ::speech::control;
using namespace std::chrono_literals;

// Reads the shared last error into a 4096-byte buffer; a negative count from nb_speech_error is
// shown as a marker instead of text.
std::string lastError() {
    char buffer[4096];
    const std::int32_t n = nb_speech_error(buffer, sizeof buffer);
    return n < 0 ? "<does not fit>" : std::string(buffer, std::size_t(n));
}

class AppleAssets : public ::testing::Test {
protected:
    // Every test starts on a system new enough for the transcriber, with en-US supported (which
    // "english" also resolves to) and fr-FR supported.
    void SetUp() override {
        foundation::control::setOperatingSystemVersion({26, 0, 0});
        sc::setSupportedLocales({{"en-US", {"english"}}, {"fr-FR", {}}});
    }
    void TearDown() override {
        sc::reset();  // fails downloads a test left running
        // Waits for every detached task, so no installation left by one test still runs into the
        // next.
        foundation::waitForDetached();
        foundation::control::resetProcessInfo();
    }
    // Starts an installation and waits until its task has ended.
    static std::int32_t installAndWait(const char* language) {
        const std::int32_t handle = nb_apple_speech_install(language);
        EXPECT_GE(handle, 1);
        // Every caller has the language installed already, so the task needs no download, and
        // waitForDetached returns once it has finished.
        foundation::waitForDetached();
        return handle;
    }
};

TEST_F(AppleAssets, StatusOfEveryCase) {
    struct Case {
        const char* name;
        std::function<void()> world;
        const char* language;
        std::int32_t status;
    };
    const Case cases[] = {
        {"older system",
         [] {
             foundation::control::setOperatingSystemVersion({25, 4, 0});
         },
         "en-US", statusUnavailable},
        {"not available", [] { sc::setAvailable(false); }, "en-US", statusUnavailable},
        {"not supported", [] {}, "de-DE", statusUnsupported},
        {"supported, not installed", [] { sc::setInstalledLocales({"fr-FR"}); }, "en-US",
         statusNotInstalled},
        {"installed",
         [] {
             sc::setInstalledLocales({"fr-FR", "en-US"});
         },
         "en_US", statusInstalled},
        // Decided by the supported locale's identifier, not by the text passed.
        {"installed under the supported identifier", [] { sc::setInstalledLocales({"en_US"}); },
         "english", statusInstalled},
        {"installed under the text passed only", [] { sc::setInstalledLocales({"english"}); },
         "english", statusNotInstalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no installed locales and afterwards restores availability and the
        // system version, so a case's world holds for that case only.
        sc::setInstalledLocales({});
        c.world();
        EXPECT_EQ(nb_apple_speech_status(c.language), c.status);
        sc::setAvailable(true);
        foundation::control::setOperatingSystemVersion({26, 0, 0});
    }
}

TEST_F(AppleAssets, AnInstallationReportsItsProgressThenItsEndOnce) {
    ASSERT_EQ(nb_apple_speech_status("en-US"), statusNotInstalled);
    const std::int32_t handle = nb_apple_speech_install("en-US");
    ASSERT_GE(handle, 1);
    ASSERT_TRUE(sc::waitForRunningInstallations(1, 10s));
    struct Step {
        double reported;
        double answered;
    };
    // Each reported fraction is paired with its expected answer while the installation runs:
    // negatives and NaN answer 0, and anything at or above 0.99 answers 0.99.
    const Step steps[] = {{0.0, 0.0},   {0.5, 0.5},  {-0.2, 0.0}, {NAN, 0.0},
                          {0.99, 0.99}, {1.0, 0.99}, {1.7, 0.99}};
    for (const Step& step : steps) {
        sc::setInstallationProgress(step.reported);
        EXPECT_EQ(nb_apple_speech_install_progress(handle), step.answered) << step.reported;
    }
    ASSERT_TRUE(sc::completeInstallation());
    foundation::waitForDetached();
    // The first poll after the end answers 1.0 and forgets the handle, so the next poll finds it
    // unknown.
    EXPECT_EQ(nb_apple_speech_install_progress(handle), 1.0);
    EXPECT_EQ(nb_apple_speech_install_progress(handle), -1.0);
    EXPECT_EQ(lastError(), "unknown installation " + std::to_string(handle));
    EXPECT_EQ(nb_apple_speech_status("en-US"), statusInstalled);
}

TEST_F(AppleAssets, EndsOfInstallations) {
    struct Case {
        const char* name;
        std::function<void()> world;
        const char* language;
        std::function<void()> whileRunning;  // none: nothing is downloaded
        double answer;
        std::string error;  // after a failure
    };
    // With the language already installed there is no download, so the job ends done; an
    // unsupported language fails inside install before any request is made.
    const Case cases[] = {
        {"already installed", [] { sc::setInstalledLocales({"en-US"}); }, "en-US", nullptr, 1.0,
         ""},
        {"unsupported", [] {}, "xx", nullptr, -1.0, "unsupported language xx"},
        {"a failed reservation still installs", [] { sc::failReservation(true); }, "fr-FR",
         [] { sc::completeInstallation(); }, 1.0, ""},
        {"the download fails", [] {}, "fr-FR",
         [] { sc::failInstallation("The network connection was lost."); }, -1.0,
         "The network connection was lost."},
        {"the request fails", [] { sc::failInstallationRequest("No assets for this device."); },
         "fr-FR", nullptr, -1.0, "No assets for this device."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulated framework is reset and its supported locales set again before each case,
        // so one case's failure switches do not reach the next.
        sc::reset();
        sc::setSupportedLocales({{"en-US", {}}, {"fr-FR", {}}});
        c.world();
        const std::int32_t handle = nb_apple_speech_install(c.language);
        ASSERT_GE(handle, 1);
        if (c.whileRunning) {
            // The download must really be running before the case completes or fails it.
            ASSERT_TRUE(sc::waitForRunningInstallations(1, 10s));
            c.whileRunning();
        }
        foundation::waitForDetached();
        EXPECT_EQ(nb_apple_speech_install_progress(handle), c.answer);
        if (c.answer < 0) {
            EXPECT_EQ(lastError(), c.error);
        }
        // Whatever the end, the first poll forgot the handle.
        EXPECT_EQ(nb_apple_speech_install_progress(handle), -1.0);
    }
}

TEST_F(AppleAssets, AnOlderSystemInstallsNothing) {
    sc::setInstalledLocales({"en-US"});
    foundation::control::setOperatingSystemVersion({15, 6, 0});
    EXPECT_EQ(nb_apple_speech_status("en-US"), statusUnavailable);
    EXPECT_EQ(nb_apple_speech_install("en-US"), -1);
    EXPECT_EQ(lastError(), "Apple speech transcription requires macOS 26");
    EXPECT_EQ(nb_apple_speech_install_progress(12345), -1.0);
    EXPECT_EQ(lastError(), "unknown installation 12345");
    EXPECT_EQ(nb_apple_speech_status(nullptr), statusUnavailable);
}

// An installation whose task cannot start fails at once and leaves no job behind: its handle
// was never handed out and is not registered.
TEST_F(AppleAssets, AnInstallationThatCannotStartItsTaskFailsAndRegistersNothing) {
    sc::setInstalledLocales({"en-US"});
    // One handle is taken first so that the handle the refused call registers can be named as
    // before + 1.
    const std::int32_t before = installAndWait("en-US");
    std::int32_t refused = 0;
    {
        // No new thread may start in this scope, so the installation's task cannot be detached and
        // the call fails.
        foundation::testing::NoNewThreads noThreads;
        refused = nb_apple_speech_install("en-US");
    }

    EXPECT_EQ(refused, -1);
    EXPECT_EQ(lastError(), "could not start the installation");
    // The job it had registered is gone: polling its handle finds nothing.
    EXPECT_EQ(nb_apple_speech_install_progress(before + 1), -1.0);
    EXPECT_EQ(lastError(), "unknown installation " + std::to_string(before + 1));
    // The refused handle is not reused: the next installation gets before + 2.
    EXPECT_EQ(installAndWait("en-US"), before + 2);
}

TEST_F(AppleAssets, HandlesCountUpAndAreNeverReused) {
    sc::setInstalledLocales({"en-US"});
    const std::int32_t first = installAndWait("en-US");
    const std::int32_t second = installAndWait("en-US");
    // Handles count up by one per installation.
    EXPECT_EQ(second, first + 1);
    // Polling the ended first installation forgets it, yet the next handle still follows second,
    // so a freed handle is not given out again.
    EXPECT_EQ(nb_apple_speech_install_progress(first), 1.0);
    EXPECT_EQ(installAndWait("en-US"), second + 1);
    EXPECT_EQ(nb_apple_speech_install(nullptr), -1);
    EXPECT_EQ(lastError(), "no language given");
}

}  // namespace
}  // namespace tessel::speech
