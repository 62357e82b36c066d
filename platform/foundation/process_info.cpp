/*
 * Simulates process information with one shared World that both NSProcessInfo and the control
 * functions use. Activities are recorded under the world mutex. Each token carries the world
 * generation and its record number, so tokens from before a reset never touch later records.
 * Thermal state and low-power mode are atomics, read without the lock. The version is read and
 * written whole under the lock.
 */
#include "platform/foundation/process_info.h"

#include <atomic>
#include <tuple>

#include "base/mutex.h"
#include "base/recent_records.h"

#include "platform/foundation/process_info_control.h"

namespace foundation {
namespace {

// The only token type endActivity accepts; it is recognised by dynamic_cast.
class Activity : public NSActivity {
public:
    Activity(std::uint64_t generation, std::uint64_t number)
        : generation(generation), number(number) {}
    const std::uint64_t generation;  // tokens of an earlier world are not recorded when ended
    const std::uint64_t number;      // of its record
};

struct World {
    tessel::Mutex mutex_;
    tessel::RecentRecords<control::ActivityRecord> activities GUARDED_BY(mutex_);
    std::uint64_t generation GUARDED_BY(mutex_) = 0;
    std::atomic<NSProcessInfoThermalState> thermalState{NSProcessInfoThermalState::nominal};
    std::atomic<bool> lowPower{false};
    NSOperatingSystemVersion version GUARDED_BY(mutex_) = kDefaultOperatingSystemVersion;
};

World& world() {
    // Never deleted, so the world outlives static destruction.
    static World* instance = new World;
    return *instance;
}

}  // namespace

NSProcessInfo& NSProcessInfo::processInfo() {
    static NSProcessInfo* instance = new NSProcessInfo;
    return *instance;
}

NSActivityToken NSProcessInfo::beginActivityWithOptions(NSActivityOptions options,
                                                        const std::string& reason) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    // The number that add returns is the one find takes later; the end count starts at 0.
    const std::uint64_t number = w.activities.add({options, reason, 0});
    return std::make_shared<Activity>(w.generation, number);
}

void NSProcessInfo::endActivity(const NSActivityToken& activity) {
    // A null token, or one of another NSActivity type, casts to null and is ignored.
    auto* token = dynamic_cast<const Activity*>(activity.get());
    if (token == nullptr) return;
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    // A token begun before resetProcessInfo carries an older generation, so it never counts
    // against records begun after the reset.
    if (token->generation != w.generation) return;
    // A record that is no longer found is skipped. Ending a token twice leaves endCount at 2.
    if (auto* record = w.activities.find(token->number)) ++record->endCount;
}

NSProcessInfoThermalState NSProcessInfo::thermalState() const {
    // An atomic load without the lock, so a concurrent reset may or may not be seen.
    return world().thermalState;
}

bool NSProcessInfo::isLowPowerModeEnabled() const {
    return world().lowPower;
}

NSOperatingSystemVersion NSProcessInfo::operatingSystemVersion() const {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    // Copied under the lock, so major, minor and patch all come from one
    // setOperatingSystemVersion.
    return w.version;
}

bool NSProcessInfo::isOperatingSystemAtLeastVersion(NSOperatingSystemVersion version) const {
    const NSOperatingSystemVersion running = operatingSystemVersion();
    // std::tie compares lexicographically: running 26.4.1 against 26.5.0 has equal majors and 4 <
    // 5, so false; against 25.9.9, 26 > 25 decides alone, so true.
    return std::tie(running.majorVersion, running.minorVersion, running.patchVersion) >=
           std::tie(version.majorVersion, version.minorVersion, version.patchVersion);
}

namespace control {

std::vector<ActivityRecord> activities() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    return w.activities.all();
}

void setThermalState(NSProcessInfoThermalState state) {
    world().thermalState = state;
}

void setLowPowerMode(bool enabled) {
    world().lowPower = enabled;
}

void setOperatingSystemVersion(NSOperatingSystemVersion version) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.version = version;
}

void resetProcessInfo() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    // Clearing and bumping the generation under one lock means no old token can match a new
    // record.
    w.activities.clear();
    ++w.generation;
    w.thermalState = NSProcessInfoThermalState::nominal;
    w.lowPower = false;
    w.version = kDefaultOperatingSystemVersion;
}

}  // namespace control
}  // namespace foundation
