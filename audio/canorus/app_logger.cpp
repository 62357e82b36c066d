/*
 * Routes engine log messages by level to the system log and, from warnings up, to standard error,
 * under three process-wide settings. The settings live in one heap object behind a mutex; each
 * getter and setter takes the lock, and log() copies the minimum level and mirror flag under it
 * before doing any output. A message below the minimum is dropped entirely. Otherwise it goes to
 * the system log if that type is enabled there, and, independently, a warning, error or fault is
 * written as one timestamped line to standard error when mirroring is on.
 */
#include "audio/canorus/app_logger.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/mutex.h"

namespace tessel::canorus {
namespace {

// Holds every process-wide setting; all three fields are read and written only with mutex_ held.
struct Configuration {
    Mutex mutex_;
    AppLogger::Level minimumLevel GUARDED_BY(mutex_) = AppLogger::Level::debug;
    bool mirrorsToConsole GUARDED_BY(mutex_) = true;
    std::string defaultSubsystem GUARDED_BY(mutex_) = "com.vellbrook";
};

Configuration& configuration() {
    static Configuration* instance = new Configuration;  // loggers may run during teardown
    return *instance;
}

// Warning and error both map to the error type, so the system log cannot tell them apart. The
// return after the switch covers values outside the six enumerators.
foundation::OSLogType systemType(AppLogger::Level level) {
    switch (level) {
        case AppLogger::Level::debug:
            return foundation::OSLogType::debug;
        case AppLogger::Level::info:
            return foundation::OSLogType::info;
        case AppLogger::Level::notice:
            return foundation::OSLogType::defaultType;
        case AppLogger::Level::warning:
        case AppLogger::Level::error:
            return foundation::OSLogType::error;
        case AppLogger::Level::fault:
            return foundation::OSLogType::fault;
    }
    return foundation::OSLogType::defaultType;
}

// "HH:mm:ss.SSS" in local time.
std::string localTime() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    // The remainder of a negative count, from a clock before the epoch, is negative in C++ (-1 ms
    // gives -1), so adding 1000 brings it into 0..999.
    if (millis < 0) millis += 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    // The twelve characters plus the terminator fit in 16.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, int(millis));
    return text;
}

}  // namespace

std::optional<AppLogger::Level> AppLogger::levelFromRaw(std::int64_t raw) {
    // The range check keeps the enum cast to the six defined values, so 6 and -1 both give none.
    if (raw < 0 || raw > 5) return std::nullopt;
    return Level(raw);
}

const char* AppLogger::name(Level level) {
    switch (level) {
        case Level::debug:
            return "DEBUG";
        case Level::info:
            return "INFO";
        case Level::notice:
            return "NOTICE";
        case Level::warning:
            return "WARN";
        case Level::error:
            return "ERROR";
        case Level::fault:
            return "FAULT";
    }
    return "";
}

// osLogger is declared first, so it is built from the parameters before they are moved into
// subsystem and category.
AppLogger::AppLogger(std::string subsystem, std::string category)
    : osLogger(subsystem, category),
      subsystem(std::move(subsystem)),
      category(std::move(category)) {}

// The default subsystem is read once here, so a later setDefaultSubsystem does not change loggers
// that already exist.
AppLogger::AppLogger(std::string category) : AppLogger(defaultSubsystem(), std::move(category)) {}

std::string AppLogger::defaultSubsystem() {
    Configuration& c = configuration();
    MutexLock guard(c.mutex_);
    return c.defaultSubsystem;
}

void AppLogger::setDefaultSubsystem(std::string subsystem) {
    Configuration& c = configuration();
    MutexLock guard(c.mutex_);
    c.defaultSubsystem = std::move(subsystem);
}

AppLogger::Level AppLogger::minimumLevel() {
    Configuration& c = configuration();
    MutexLock guard(c.mutex_);
    return c.minimumLevel;
}

void AppLogger::setMinimumLevel(Level level) {
    Configuration& c = configuration();
    MutexLock guard(c.mutex_);
    c.minimumLevel = level;
}

bool AppLogger::mirrorsToConsole() {
    Configuration& c = configuration();
    MutexLock guard(c.mutex_);
    return c.mirrorsToConsole;
}

void AppLogger::setMirrorsToConsole(bool mirrors) {
    Configuration& c = configuration();
    MutexLock guard(c.mutex_);
    c.mirrorsToConsole = mirrors;
}

void AppLogger::log(Level level, const std::string& message) const {
    Level minimum;
    bool mirror;
    {
        Configuration& c = configuration();
        MutexLock guard(c.mutex_);
        minimum = c.minimumLevel;
        mirror = c.mirrorsToConsole;
    }
    // Levels compare by their numeric values. With the minimum at error (4), a warning (3) returns
    // here and reaches neither the system log nor stderr.
    if (level < minimum) return;
    foundation::OSLogType type = systemType(level);
    // The system log's own enablement gates only this entry; the console line below does not
    // depend on it.
    if (osLogger.isEnabled(type)) osLogger.log(type, message);
    // Debug, info and notice stop here, so only warning, error and fault are mirrored.
    if (!mirror || level < Level::warning) return;

    std::string line =
        "[" + localTime() + "] [" + name(level) + "] [Canorus." + category + "] " + message + "\n";
    // One write, so that lines of different threads never interleave.
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
        // The failure is reported on stdout with fwrite and an explicit flush, because stderr is
        // the stream that just failed.
        std::string failure =
            std::string("Failed to write to stderr: ") + std::strerror(errno) + "\n";
        std::fwrite(failure.data(), 1, failure.size(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace tessel::canorus
