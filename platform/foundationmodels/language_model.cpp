#include "platform/foundationmodels/language_model.h"

#include <stop_token>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/recent_records.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/tasks.h"
#include "platform/foundationmodels/control.h"

namespace foundationmodels {
namespace {

constexpr char kNoModelText[] = "The on-device language model is not available on this device.";
constexpr char kConcurrentText[] = "The model is already answering another request.";

void require(foundation::NSOperatingSystemVersion version, const char* what) {
    if (!foundation::NSProcessInfo::processInfo().isOperatingSystemAtLeastVersion(version)) {
        throw FrameworkUnavailable(what);
    }
}

struct World {
    tessel::Mutex mutex_;
    tessel::CondVar changed_;
    Availability availability GUARDED_BY(mutex_);
    std::int64_t contextSize GUARDED_BY(mutex_) = control::kDefaultContextSize;
    std::optional<control::ScriptedModel> model GUARDED_BY(mutex_);
    tessel::RecentRecords<control::SessionRecord> sessions GUARDED_BY(mutex_);
    std::uint64_t generation GUARDED_BY(mutex_) = 0;  // counts resets
    int openStreams GUARDED_BY(mutex_) = 0;
    int gatePasses GUARDED_BY(mutex_) = 0;
    int gateArrivals GUARDED_BY(mutex_) = 0;  // since the last reset
};

World& world() {
    static World* instance = new World;  // streams on detached threads may outlive statics
    return *instance;
}

}  // namespace

// One request's progress through its script. Its record is found by index while the world has
// not been reset since the request was made.
class ResponseStream::State {
public:
    State(std::optional<control::ScriptedModel> model, std::uint64_t record,
          std::uint64_t generation, bool refused)
        : model_(std::move(model)), record_(record), generation_(generation), refused_(refused) {}

    ~State() { close(false); }

    std::optional<Snapshot> next() {
        if (closed_) return std::nullopt;
        if (refused_) {
            close(true);
            throw GenerationError(GenerationError::Kind::concurrentRequests, kConcurrentText);
        }
        if (!model_) {
            close(true);
            throw GenerationError(GenerationError::Kind::assetsUnavailable, kNoModelText);
        }
        if (next_ < model_->snapshots.size()) {
            const control::ScriptedSnapshot& snapshot = model_->snapshots[next_++];
            if (snapshot.gated) waitAtGate();
            World& w = world();
            tessel::MutexLock lock(w.mutex_);
            if (control::SessionRecord* record = recordLocked(w)) ++record->snapshotsDelivered;
            return Snapshot{snapshot.content};
        }
        close(true);
        if (model_->failure) {
            const control::ScriptedFailure& failure = *model_->failure;
            if (failure.kind) throw GenerationError(*failure.kind, failure.description);
            throw std::runtime_error(failure.description);
        }
        return std::nullopt;
    }

private:
    control::SessionRecord* recordLocked(World& w) REQUIRES(w.mutex_) {
        return w.generation == generation_ ? w.sessions.find(record_) : nullptr;
    }

    // Waits for a pass, the reading task's cancellation or a reset of the world.
    void waitAtGate() {
        World& w = world();
        // Made before the lock is taken: on a task cancelled already it runs at once, here.
        std::stop_callback wake(foundation::currentStopToken(), [&w] {
            tessel::MutexLock lock(w.mutex_);
            w.changed_.signalAll();
        });
        const std::stop_token token = foundation::currentStopToken();
        tessel::MutexLock lock(w.mutex_);
        ++w.gateArrivals;
        w.changed_.signalAll();
        while (w.gatePasses == 0 && !token.stop_requested() && w.generation == generation_) {
            w.changed_.wait(w.mutex_);
        }
        if (w.gatePasses > 0 && !token.stop_requested() && w.generation == generation_) {
            --w.gatePasses;
        }
    }

    // Ends the request: read to its end (`ended`) or abandoned.
    void close(bool ended) {
        if (closed_) return;
        closed_ = true;
        World& w = world();
        tessel::MutexLock lock(w.mutex_);
        if (!refused_) --w.openStreams;
        if (control::SessionRecord* record = recordLocked(w)) record->ended = ended;
    }

    const std::optional<control::ScriptedModel> model_;
    const std::uint64_t record_;
    const std::uint64_t generation_;
    const bool refused_;
    std::size_t next_ = 0;
    bool closed_ = false;
};

ResponseStream::ResponseStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
ResponseStream::ResponseStream(ResponseStream&&) noexcept = default;
ResponseStream& ResponseStream::operator=(ResponseStream&&) noexcept = default;
ResponseStream::~ResponseStream() = default;

std::optional<Snapshot> ResponseStream::next() {
    return state_ ? state_->next() : std::nullopt;
}

SystemLanguageModel& SystemLanguageModel::defaultModel() {
    require(kFrameworkVersion, "FoundationModels needs macOS 26");
    static SystemLanguageModel* instance = new SystemLanguageModel;
    return *instance;
}

Availability SystemLanguageModel::availability() const {
    require(kFrameworkVersion, "FoundationModels needs macOS 26");
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    return w.availability;
}

std::int64_t SystemLanguageModel::contextSize() const {
    require(kContextSizeVersion, "SystemLanguageModel.contextSize needs macOS 26.4");
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    return w.contextSize;
}

LanguageModelSession::LanguageModelSession(SystemLanguageModel&, std::string instructions)
    : instructions_(std::move(instructions)) {
    require(kFrameworkVersion, "FoundationModels needs macOS 26");
}

ResponseStream LanguageModelSession::streamResponse(const std::string& prompt,
                                                    const GenerationOptions& options) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    const bool refused = w.model && w.model->refuseConcurrentRequests && w.openStreams > 0;
    if (!refused) ++w.openStreams;
    const std::uint64_t record =
        w.sessions.add({instructions_, prompt, options.maximumResponseTokens, 0, refused, false});
    return ResponseStream(
        std::make_unique<ResponseStream::State>(w.model, record, w.generation, refused));
}

namespace control {

void setAvailability(Availability availability) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.availability = availability;
}

void setContextSize(std::int64_t tokens) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.contextSize = tokens;
}

void installScriptedModel(ScriptedModel model) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.model = std::move(model);
}

void openGate(int count) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.gatePasses += count;
    w.changed_.signalAll();
}

bool waitForGateArrivals(int count, std::chrono::milliseconds timeout) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (w.gateArrivals < count) {
        if (!w.changed_.waitUntil(w.mutex_, deadline)) return w.gateArrivals >= count;
    }
    return true;
}

std::vector<SessionRecord> sessions() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    return w.sessions.all();
}

int openStreams() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    return w.openStreams;
}

void reset() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.availability = Availability{};
    w.contextSize = kDefaultContextSize;
    w.model.reset();
    w.sessions.clear();
    w.gatePasses = 0;
    w.gateArrivals = 0;
    ++w.generation;
    w.changed_.signalAll();
}

}  // namespace control
}  // namespace foundationmodels
