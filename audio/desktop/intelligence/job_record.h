#pragma once
// The job record: the JSON text a poll hands the JVM.

#include <cstdint>
#include <optional>
#include <string>

namespace tessel::intelligence {

struct JobRecord {
    std::string text;
    bool done = false;
    std::int32_t error = 0;
    std::string message;
};

// One compact JSON object with exactly the members "text", "done", "error" and "message", in
// standard UTF-8: texts escaped, ill-formed UTF-8 in them replaced by U+FFFD. None when it cannot
// be made.
std::optional<std::string> jobRecordJson(const JobRecord& record);

}  // namespace tessel::intelligence
