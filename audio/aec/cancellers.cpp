#include "audio/aec/cancellers.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/aec/echo_processor.h"
#include "audio/jni/handle_table.h"

namespace tessel::aec {
namespace {

struct Canceller {
    std::shared_ptr<EchoProcessor> processor;  // each running frame holds one more reference
    int rate = 0;                              // Hz, as given at creation
};

// Made when first used and never destroyed: the JVM's daemon threads may still call in while
// the process exits, after static destructors would have run.
jni::HandleTable<const Canceller>& cancellers() {
    static auto* table = new jni::HandleTable<const Canceller>;
    return *table;
}

}  // namespace

std::int32_t nbAecCreate(std::int32_t sampleRate) {
    auto processor = EchoProcessor::create();
    if (!processor) return -1;
    const std::int32_t handle = cancellers().add(
        std::make_shared<const Canceller>(Canceller{std::move(processor), sampleRate}));
    return handle == 0 ? -1 : handle;  // 0: the table has no handle left
}

std::int32_t nbAecProcess(std::int32_t handle, const float* far, float* near, std::int32_t count) {
    const std::shared_ptr<const Canceller> canceller = cancellers().get(handle);
    if (!canceller) return -1;
    const int rate = canceller->rate;
    // The library is handed exactly rate / 100 samples per stream; anything else must not reach
    // it, the scratch arrays or the caller's arrays.
    if (!EchoProcessor::runsAt(rate)) return kBadSampleRateError;
    if (count <= 0 || count != rate / 100) return kBadDataLengthError;
    if (far == nullptr || near == nullptr) return kNullPointerError;

    std::vector<float> farOut(std::size_t(count), 0.0f);  // the processed far end is discarded
    std::vector<float> nearOut(std::size_t(count), 0.0f);
    const int code =
        canceller->processor->processFrame(rate, far, farOut.data(), near, nearOut.data());
    if (code == 0) std::copy(nearOut.begin(), nearOut.end(), near);
    return code;
}

void nbAecDestroy(std::int32_t handle) {
    // The canceller is freed after the table's lock, unless a frame still holds it.
    cancellers().remove(handle);
}

}  // namespace tessel::aec
