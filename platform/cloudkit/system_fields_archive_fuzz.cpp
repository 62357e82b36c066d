// Unarchiving untrusted bytes: never reads outside them, and accepts only canonical archives,
// so whatever it accepts archives back to the very same bytes.
#include <cstdlib>
#include <cstring>

#include "platform/cloudkit/system_fields_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto record = cloudkit::unarchiveSystemFields(data, size);
    if (record) {
        const auto again = cloudkit::archiveSystemFields(*record);
        if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
        if (!record->encryptedValues().allKeys().empty()) std::abort();
    }
    return 0;
}
