/*
 * Sums the byte sizes of a record's field values and its system archive as a 64-bit total.
 */
#include "audio/sync/wire_types.h"

namespace tessel::sync {

std::int64_t weight(const WireRecord& record) {
    std::int64_t total = record.system ? std::int64_t(record.system->size()) : 0;
    for (const auto& [key, value] : record.fields) total += std::int64_t(value.size());
    return total;
}

}  // namespace tessel::sync
