#pragma once
// Foundation's process information object, as far as the audio library uses it: activities that
// keep the system from napping or sleeping while work runs, the thermal state, the low-power mode
// and the operating-system version, the one version every stand-in consults.
//
// Thread safety: every member may be called from any thread.
//
// On this machine nothing naps or sleeps: activities are recorded, and the thermal state,
// low-power mode and version are what tests set through process_info_control.h (nominal, off and
// kDefaultOperatingSystemVersion otherwise).

#include <cstdint>
#include <memory>
#include <string>

namespace foundation {

using NSActivityOptions = std::uint64_t;
inline constexpr NSActivityOptions NSActivityIdleSystemSleepDisabled = 1ull << 20;
// User-initiated work: every low-order option, which includes keeping the system awake.
inline constexpr NSActivityOptions NSActivityUserInitiated =
    0x00FFFFFFull | NSActivityIdleSystemSleepDisabled;

enum class NSProcessInfoThermalState : std::int32_t {
    nominal = 0,
    fair = 1,
    serious = 2,
    critical = 3,
};

struct NSOperatingSystemVersion {
    std::int64_t majorVersion = 0;
    std::int64_t minorVersion = 0;
    std::int64_t patchVersion = 0;
};

// The version this machine reports: a system older than macOS 26, so every framework that macOS
// ships only from 26 on answers as it does where it is absent.
inline constexpr NSOperatingSystemVersion kDefaultOperatingSystemVersion{15, 0, 0};

// The token of a running activity; opaque to its holder.
class NSActivity {
public:
    virtual ~NSActivity() = default;
};
using NSActivityToken = std::shared_ptr<NSActivity>;

class NSProcessInfo {
public:
    NSProcessInfo(const NSProcessInfo&) = delete;
    NSProcessInfo& operator=(const NSProcessInfo&) = delete;

    // The process's one instance.
    static NSProcessInfo& processInfo();

    // Starts an activity with the options and the reason shown to the user; it runs until
    // endActivity is called with the returned token, or the process exits.
    NSActivityToken beginActivityWithOptions(NSActivityOptions options, const std::string& reason);
    // Ends the activity of the token. Each token must be ended at most once.
    void endActivity(const NSActivityToken& activity);

    NSProcessInfoThermalState thermalState() const;
    bool isLowPowerModeEnabled() const;

    NSOperatingSystemVersion operatingSystemVersion() const;
    // True when the running system's version is the given one or later.
    bool isOperatingSystemAtLeastVersion(NSOperatingSystemVersion version) const;

private:
    NSProcessInfo() = default;
};

}  // namespace foundation
