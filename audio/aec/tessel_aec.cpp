#include "audio/aec/tessel_aec.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/aec/echo_processor.h"

using tessel::aec::EchoProcessor;

namespace {

struct Canceller {
    std::shared_ptr<EchoProcessor>
        processor;  // the map's reference; each running frame holds one more
    int rate = 0;   // Hz, as given at creation
};

struct State {
    std::mutex lock;  // guards cancellers and next_handle, only for a lookup, insertion or removal
    std::map<int, Canceller> cancellers;
    int next_handle = 1;
};

// Made when the library loads and never destroyed: the JVM's daemon threads may still call in
// while the process exits, after static destructors would have run.
State& state = *new State;

}  // namespace

int32_t nb_aec_create(int32_t sampleRate) try {
    auto processor = EchoProcessor::create();
    if (!processor) return -1;
    std::lock_guard guard(state.lock);
    if (state.next_handle == std::numeric_limits<int>::max()) return -1;  // no handle left
    const int handle = state.next_handle++;
    state.cancellers.emplace(handle, Canceller{std::move(processor), sampleRate});
    return handle;
} catch (...) {
    return -1;
}

int32_t nb_aec_process(int32_t handle, const float* far, float* near, int32_t count) try {
    std::shared_ptr<EchoProcessor> processor;
    int rate = 0;
    {
        std::lock_guard guard(state.lock);
        auto found = state.cancellers.find(handle);
        if (found == state.cancellers.end()) return -1;
        processor = found->second.processor;
        rate = found->second.rate;
    }
    // The library is handed exactly rate / 100 samples per stream; anything else must not reach
    // it, the scratch arrays or the caller's arrays.
    if (!EchoProcessor::runsAt(rate)) return tessel::aec::kBadSampleRateError;
    if (count <= 0 || count != rate / 100) return tessel::aec::kBadDataLengthError;
    if (far == nullptr || near == nullptr) return tessel::aec::kNullPointerError;

    std::vector<float> farOut(std::size_t(count), 0.0f);  // the processed far end is discarded
    std::vector<float> nearOut(std::size_t(count), 0.0f);
    const int code = processor->processFrame(rate, far, farOut.data(), near, nearOut.data());
    if (code == 0) std::copy(nearOut.begin(), nearOut.end(), near);
    return code;
} catch (...) {
    return tessel::aec::kUnspecifiedError;
}

void nb_aec_destroy(int32_t handle) try {
    std::shared_ptr<EchoProcessor> released;  // freed after the lock, unless a frame still runs
    std::lock_guard guard(state.lock);
    auto found = state.cancellers.find(handle);
    if (found == state.cancellers.end()) return;
    released = std::move(found->second.processor);
    state.cancellers.erase(found);
} catch (...) {
}
