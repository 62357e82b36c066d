#pragma once
// The system's unified log, as the speech engine uses it: a logger per subsystem and category
// that writes entries typed by level.
//
// Thread safety: loggers are plain values; any thread may log through any logger at any time.
// Entries from different threads are kept in the order in which they were written.
//
// On this machine the log is an in-memory store of the most recent entries that tests read
// through log_control.h; nothing is written to disk.

#include <cstdint>
#include <string>

namespace foundation {

// The types of log entries, from least to most severe.
enum class OSLogType : std::uint8_t { debug, info, defaultType, error, fault };

class Logger {
public:
    Logger(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Whether entries of this type are recorded for this logger; callers test it before they
    // format an entry.
    bool isEnabled(OSLogType type) const;

    // Writes one entry of the given type whose format is "%s" and whose only argument is
    // `message` (a dynamic string with the system's default privacy). Dropped when the type is
    // not enabled.
    void log(OSLogType type, const std::string& message) const;

private:
    std::string subsystem_;
    std::string category_;
};

}  // namespace foundation
