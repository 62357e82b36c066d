// Decoding untrusted saved states: never crashes, and whatever it accepts writes back as a
// document that decodes to the same state.
#include <cstdlib>
#include <string_view>

#include "audio/sync/wire_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessel::sync;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto state = decodeSavedState(text);
    if (!state) return 0;
    const auto again = encode(*state);
    if (!again || decodeSavedState(*again) != state) std::abort();
    return 0;
}
