// Decoding untrusted send requests: never crashes, and every record it yields writes back as a
// WireRecord document that decodes to the same record.
#include <cstdlib>
#include <string_view>

#include "audio/sync/wire_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessel::sync;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto request = decodeSendRequest(text);
    if (!request) return 0;
    for (const auto& record : request->records) {
        const auto again = encode(record);
        if (!again || decodeWireRecord(*again) != record) std::abort();
    }
    return 0;
}
