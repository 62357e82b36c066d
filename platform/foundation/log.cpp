/*
 * Sends the entries of every Logger into one process-wide Store. Each entry is checked against a
 * per-type enabled flag, read without a lock. Entries go into a deque capped at
 * logcontrol::capacity, whose oldest entry is dropped when full. The logcontrol functions copy,
 * clear and toggle that same Store.
 */
#include "platform/foundation/log.h"

#include <array>
#include <atomic>
#include <deque>
#include <utility>

#include "base/mutex.h"

#include "platform/foundation/log_control.h"

namespace foundation {
namespace {

struct Store {
    tessel::Mutex mutex_;
    std::deque<logcontrol::Entry> entries GUARDED_BY(mutex_);
    // One flag per OSLogType, indexed by its value from debug (0) to fault (4); atomic so log
    // reads it without the mutex.
    std::array<std::atomic<bool>, 5> enabled{true, true, true, true, true};
};

Store& store() {
    // Never deleted, so the store stays valid during static destruction.
    static Store* instance = new Store;  // loggers may write during static destruction
    return *instance;
}

}  // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool Logger::isEnabled(OSLogType type) const {
    return store().enabled[std::size_t(type)].load(std::memory_order_relaxed);
}

void Logger::log(OSLogType type, const std::string& message) const {
    // Checked first, so a disabled type costs no entry and no lock.
    if (!isEnabled(type)) return;
    logcontrol::Entry entry{subsystem_, category_, type, "%s", message};
    Store& s = store();
    tessel::MutexLock lock(s.mutex_);
    // With capacity 4096, the 4097th entry pushes out the first.
    if (s.entries.size() == logcontrol::capacity) s.entries.pop_front();
    s.entries.push_back(std::move(entry));
}

namespace logcontrol {

std::vector<Entry> entries() {
    Store& s = store();
    tessel::MutexLock lock(s.mutex_);
    // Returns a copy taken under the lock, so callers read it while loggers keep writing.
    return {s.entries.begin(), s.entries.end()};
}

void clear() {
    Store& s = store();
    tessel::MutexLock lock(s.mutex_);
    s.entries.clear();
}

void setEnabled(OSLogType type, bool enabled) {
    store().enabled[std::size_t(type)] = enabled;
}

}  // namespace logcontrol
}  // namespace foundation
