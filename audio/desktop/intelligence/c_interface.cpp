// The C interface of the language-model jobs: each function forwards to its module function, and
// no exception crosses the boundary.
#include "audio/desktop/intelligence/c_interface.h"

#include <cstdlib>
#include <cstring>

#include "audio/desktop/intelligence/intelligence.h"
#include "audio/jni/guarded.h"

using namespace tessel::intelligence;
using tessel::jni::guarded;

namespace {
// Null pointers become the empty text, so nbAiStart's std::string parameters are never built from
// a null pointer.
const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}
}  // namespace

int32_t nb_ai_availability(void) {
    // kUnavailableOtherwise (5) is the fallback value given to guarded for this call.
    return guarded<int32_t>(kUnavailableOtherwise, [&] { return nbAiAvailability(); });
}

int32_t nb_ai_context_size(void) {
    return guarded<int32_t>(0, [&] { return nbAiContextSize(); });
}

int64_t nb_ai_start(const char* instructions, const char* prompt, int32_t max_tokens) {
    return guarded<int64_t>(
        0, [&] { return nbAiStart(orEmpty(instructions), orEmpty(prompt), max_tokens); });
}

char* nb_ai_poll(int64_t handle) {
    return guarded<char*>(nullptr, [&]() -> char* {
        // The record is built before any copy is made. A null result passes straight through to
        // the caller.
        const std::optional<std::string> record = nbAiPoll(handle);
        if (!record) return nullptr;
        // The copy holds size + 1 bytes to include the terminating NUL. It is made with malloc
        // because nb_ai_free releases it with std::free. If malloc fails, the caller receives
        // null.
        char* copy = static_cast<char*>(std::malloc(record->size() + 1));
        if (copy != nullptr) std::memcpy(copy, record->c_str(), record->size() + 1);
        return copy;
    });
}

void nb_ai_release(int64_t handle) {
    guarded([&] { nbAiRelease(handle); });
}

void nb_ai_free(char* record) {
    std::free(record);
}
