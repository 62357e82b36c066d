/*
 * Reads the process's resident memory from the kernel's status text and its CPU times from
 * getrusage, and joins them into one ProcessStats. processStats reads /proc/self/status whole and
 * hands the text to residentMemory. residentMemory then scans it line by line through kilobytes,
 * first for the current value and then for the peak. CPU times are asked for only after that
 * succeeds, and any failure along the way yields no statistics at all.
 */
#include "audio/os_services/process_stats.h"

#include <sys/resource.h>

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace tessel::os_services {
namespace {

// The value of a "Name:   1234 kB" line, in bytes.
std::optional<std::int64_t> kilobytes(std::string_view status, std::string_view name) {
    std::size_t at = 0;
    while (at < status.size()) {
        std::size_t end = status.find('\n', at);
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(at, end - at);
        at = end + 1;
        // A line counts only when the name is followed at once by a colon, so "VmRSSX:" never
        // matches "VmRSS". Because at steps past each newline, a last line without one is still
        // read.
        if (!line.starts_with(name) || line.substr(name.size()).rfind(':', 0) != 0) continue;
        line.remove_prefix(name.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        std::int64_t value = 0;
        auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        // The number must be non-negative and followed by exactly " kB", with nothing after. It
        // must also stay at or below max/1024 so that multiplying by 1024 cannot overflow; for
        // example, 102400 kB gives 104857600 bytes.
        if (error != std::errc() || value < 0 ||
            std::string_view(rest, std::size_t(line.data() + line.size() - rest)) != " kB" ||
            value > std::numeric_limits<std::int64_t>::max() / 1024) {
            return std::nullopt;
        }
        return value * 1024;
    }
    return std::nullopt;
}

std::int64_t micros(const timeval& time) {
    return std::int64_t(time.tv_sec) * 1'000'000 + std::int64_t(time.tv_usec);
}

}  // namespace

std::optional<ResidentMemory> residentMemory(std::string_view status) {
    auto current = kilobytes(status, "VmRSS");
    if (!current) return std::nullopt;
    return ResidentMemory{*current, kilobytes(status, "VmHWM").value_or(-1)};
}

std::optional<ProcessStats> processStats() {
    std::ifstream file("/proc/self/status");
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) return std::nullopt;
    auto memory = residentMemory(text.str());
    if (!memory) return std::nullopt;

    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
    return ProcessStats{memory->current, memory->peak, micros(usage.ru_utime),
                        micros(usage.ru_stime)};
}

}  // namespace tessel::os_services
