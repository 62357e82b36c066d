#pragma once
// The engine's logger: messages go to the system's unified log and, from warnings up, also as
// one line to standard error. Every component holds one with a category of its own ("ASR",
// "AsrModels", "ChunkProcessor", "TDT"). Any thread may log.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/log.h"

namespace tessel::canorus {

class AppLogger {
public:
    enum class Level : std::uint8_t {
        debug = 0,
        info = 1,
        notice = 2,
        warning = 3,
        error = 4,
        fault = 5
    };
    // The level of a raw value 0 to 5, none for anything else.
    static std::optional<Level> levelFromRaw(std::int64_t raw);
    // "DEBUG", "INFO", "NOTICE", "WARN", "ERROR" or "FAULT".
    static const char* name(Level level);

    AppLogger(std::string subsystem, std::string category);
    // With the current defaultSubsystem().
    explicit AppLogger(std::string category);

    void debug(const std::string& message) const { log(Level::debug, message); }
    void info(const std::string& message) const { log(Level::info, message); }
    void notice(const std::string& message) const { log(Level::notice, message); }
    void warning(const std::string& message) const { log(Level::warning, message); }
    void error(const std::string& message) const { log(Level::error, message); }
    void fault(const std::string& message) const { log(Level::fault, message); }

    // Process-wide settings, each read and written under one lock.
    static std::string defaultSubsystem();  // initially "com.vellbrook"
    static void setDefaultSubsystem(std::string subsystem);
    static Level minimumLevel();  // initially debug
    static void setMinimumLevel(Level level);
    static bool mirrorsToConsole();  // initially true
    static void setMirrorsToConsole(bool mirrors);

    foundation::Logger osLogger;
    std::string subsystem;
    std::string category;

private:
    void log(Level level, const std::string& message) const;
};

}  // namespace tessel::canorus
