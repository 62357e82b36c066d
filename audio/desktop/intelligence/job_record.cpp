#include "audio/desktop/intelligence/job_record.h"

#include <nlohmann/json.hpp>

namespace tessel::intelligence {

std::optional<std::string> jobRecordJson(const JobRecord& record) {
    try {
        const nlohmann::json object = {
            {"text", record.text},
            {"done", record.done},
            {"error", record.error},
            {"message", record.message},
        };
        // Compact, non-ASCII as UTF-8 rather than \u escapes, ill-formed bytes replaced: the
        // model's reply is not checked by anyone before it gets here.
        return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace tessel::intelligence
