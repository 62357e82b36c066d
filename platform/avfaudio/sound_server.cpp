#include "platform/avfaudio/sound_server.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <vector>

#include "platform/avfaudio/sound_file.h"
#include "platform/foundation/tasks.h"

namespace avfaudio {

namespace {
// A server that has not answered within this time is taken as absent; the next request tries
// again. Local servers answer within milliseconds.
constexpr auto kConnectTimeout = std::chrono::seconds(5);
// The buffer the server keeps ahead of the listener: short, so that the sound follows pause and
// seek closely, long enough to survive scheduling hiccups.
constexpr pa_usec_t kTargetLatency = 100'000;
constexpr const char* kClientName = "Tessel";
// After a connection is lost (the server stopped or restarted) while players want sound, a new
// one is tried this often until one is ready: a restarted server answers within a second or two.
constexpr auto kReconnectInterval = std::chrono::milliseconds(500);
}  // namespace

// Everything below is touched only with libpulse's main-loop lock held (or on its thread, which
// holds it while it runs callbacks).
struct SoundServer::State {
    SoundServer* owner = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::optional<std::string> address;  // the context's server
    std::chrono::steady_clock::time_point attempted;

    void drop() {
        if (context == nullptr) return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        owner->readyChanged(false, address);
    }

    // Requires the lock.
    void connect(const std::optional<std::string>& wanted) {
        if (context != nullptr) {
            const pa_context_state_t now = pa_context_get_state(context);
            const bool sameServer = address == wanted;
            if (sameServer && now == PA_CONTEXT_READY) return;
            const bool pending = PA_CONTEXT_IS_GOOD(now);
            if (sameServer && pending &&
                std::chrono::steady_clock::now() - attempted < kConnectTimeout) {
                return;
            }
            drop();
        }
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), kClientName);
        if (context == nullptr) return;
        address = wanted;
        attempted = std::chrono::steady_clock::now();
        pa_context_set_state_callback(context, &State::stateChanged, this);
        // Never start a server of our own: only one that is already running plays.
        if (pa_context_connect(context, wanted ? wanted->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0) {
            drop();
        }
    }

    // On libpulse's thread.
    static void stateChanged(pa_context* context, void* self) {
        auto* state = static_cast<State*>(self);
        if (context != state->context) return;
        const pa_context_state_t now = pa_context_get_state(context);
        state->owner->readyChanged(now == PA_CONTEXT_READY, state->address,
                                   now == PA_CONTEXT_FAILED || now == PA_CONTEXT_TERMINATED);
    }
};

namespace {

// What became of a stream on the server.
enum class Fate { live, lost, refused };

// The state callback of a stream whose playback has ended while the server was still making it:
// libpulse can ask the server to end a stream only once the server has named it, so it is ended
// as soon as it is made, and this side's reference goes when it has ended.
void endOnceMade(pa_stream* stream, void*) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        pa_stream_disconnect(stream);  // terminated next, which comes back here
    } else if (!PA_STREAM_IS_GOOD(state)) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
    }
}

// Ends the stream on the server, now or once the server has made it, and drops this side's
// reference. Requires libpulse's lock.
void endStream(pa_stream* stream) {
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_CREATING) {
        pa_stream_set_state_callback(stream, &endOnceMade, nullptr);
        return;
    }
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

}  // namespace

struct ServerStream::Feed {
    std::unique_ptr<Decoder> decoder;
    pa_threaded_mainloop* loop;
    pa_stream* stream = nullptr;
    std::vector<float> buffer;
    std::int64_t frame = 0;  // the decoder's read position
    bool anyRead = false;
    std::function<void(std::int64_t)> ended;  // called once, then dropped
    std::atomic<Fate> fate{Fate::live};

    // libpulse asks for `bytes` more on its thread.
    static void write(pa_stream* stream, std::size_t bytes, void* self) {
        auto* feed = static_cast<Feed*>(self);
        const std::size_t frameBytes = sizeof(float) * std::size_t(feed->decoder->channels());
        const std::size_t frames = bytes / frameBytes;
        if (frames == 0) return;
        feed->buffer.resize(frames * std::size_t(feed->decoder->channels()));
        const std::int64_t got = feed->decoder->read(feed->buffer.data(), std::int64_t(frames));
        if (got > 0) {
            feed->frame += got;
            feed->anyRead = true;
            pa_stream_write(stream, feed->buffer.data(), std::size_t(got) * frameBytes, nullptr, 0,
                            PA_SEEK_RELATIVE);
            return;
        }
        // The end: nothing more is written; the server plays out what it holds. A decoder that
        // read nothing may have been sought past the end, so its position says nothing.
        if (feed->ended && feed->anyRead) feed->ended(feed->frame);
        feed->ended = nullptr;
    }

    static void stateChanged(pa_stream* stream, void* self) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (PA_STREAM_IS_GOOD(state)) return;
        // libpulse fails a connection's streams after the connection itself, so a connection
        // still ready means the server said no to this stream.
        const bool connected =
            pa_context_get_state(pa_stream_get_context(stream)) == PA_CONTEXT_READY;
        static_cast<Feed*>(self)->fate =
            state == PA_STREAM_FAILED && connected ? Fate::refused : Fate::lost;
    }
};

ServerStream::~ServerStream() {
    pa_threaded_mainloop_lock(feed_->loop);
    endStream(feed_->stream);
    pa_threaded_mainloop_unlock(feed_->loop);
}

bool ServerStream::alive() const {
    return feed_->fate == Fate::live;
}

bool ServerStream::refused() const {
    return feed_->fate == Fate::refused;
}

SoundServer& SoundServer::shared() {
    static SoundServer* instance = new SoundServer;
    return *instance;
}

SoundServer::SoundServer() : state_(new State) {
    state_->owner = this;
    state_->loop = pa_threaded_mainloop_new();
    if (state_->loop != nullptr && pa_threaded_mainloop_start(state_->loop) < 0) {
        pa_threaded_mainloop_free(state_->loop);
        state_->loop = nullptr;
    }
}

void SoundServer::connectSoon(const std::optional<std::string>& address) {
    if (state_->loop == nullptr) return;
    pa_threaded_mainloop_lock(state_->loop);
    state_->connect(address);
    pa_threaded_mainloop_unlock(state_->loop);
}

void SoundServer::connectLater(const std::optional<std::string>& address) {
    requests_.async([this, address] { connectSoon(address); });
}

bool SoundServer::watch(const void* key, const std::optional<std::string>& address,
                        std::function<void()> fn) {
    tessel::MutexLock lock(watchMutex_);
    watches_[key] = Watch{address, std::move(fn)};
    return ready_ && readyAddress_ == address;
}

void SoundServer::unwatch(const void* key) {
    tessel::MutexLock lock(watchMutex_);
    watches_.erase(key);
}

void SoundServer::readyChanged(bool ready, const std::optional<std::string>& address, bool failed) {
    std::vector<std::function<void()>> due;
    {
        tessel::MutexLock lock(watchMutex_);
        const bool wasReady = ready_ && readyAddress_ == address;
        ready_ = ready;
        readyAddress_ = address;
        if (failed) reconnectWhileWatched(address);
        if (!ready || wasReady) return;
        for (const auto& [key, watch] : watches_) {
            if (watch.address == address) due.push_back(watch.fn);
        }
    }
    // Started outside the lock: this runs on libpulse's thread, and players wait for the lock.
    // A join that cannot start leaves its player silent, as without a server; an exception
    // must not leave libpulse's callback.
    for (auto& fn : due) {
        try {
            foundation::detach(std::move(fn));
        } catch (const std::system_error&) {
        }
    }
}

void SoundServer::reconnectWhileWatched(const std::optional<std::string>& address) {
    // Only while a player wants sound from that server, and one retry at a time.
    const bool watched = std::any_of(watches_.begin(), watches_.end(), [&](const auto& entry) {
        return entry.second.address == address;
    });
    if (!watched || reconnecting_) return;
    reconnecting_ = true;
    requests_.asyncAfter(kReconnectInterval, [this, address] {
        {
            tessel::MutexLock lock(watchMutex_);
            reconnecting_ = false;
            if (ready_ && readyAddress_ == address) return;
        }
        connectSoon(address);  // a failure ends here again, and tries once more
    });
}

std::unique_ptr<ServerStream> SoundServer::play(std::unique_ptr<Decoder> decoder,
                                                std::int64_t frame,
                                                const std::optional<std::string>& address,
                                                std::function<void(std::int64_t)> ended) {
    if (state_->loop == nullptr || decoder == nullptr) return nullptr;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, std::uint32_t(decoder->rate()),
                        std::uint8_t(decoder->channels())};
    if (decoder->channels() > int(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&spec)) return nullptr;

    auto feed = std::make_shared<ServerStream::Feed>();
    feed->decoder = std::move(decoder);
    feed->loop = state_->loop;
    feed->frame = frame;
    feed->ended = std::move(ended);
    pa_threaded_mainloop_lock(state_->loop);
    state_->connect(address);
    if (state_->context == nullptr || pa_context_get_state(state_->context) != PA_CONTEXT_READY) {
        pa_threaded_mainloop_unlock(state_->loop);
        return nullptr;
    }
    feed->stream = pa_stream_new(state_->context, kClientName, &spec, nullptr);
    if (feed->stream == nullptr) {
        pa_threaded_mainloop_unlock(state_->loop);
        return nullptr;
    }
    pa_stream_set_write_callback(feed->stream, &ServerStream::Feed::write, feed.get());
    pa_stream_set_state_callback(feed->stream, &ServerStream::Feed::stateChanged, feed.get());
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(pa_usec_to_bytes(kTargetLatency, &spec));
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    if (pa_stream_connect_playback(feed->stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0) {
        pa_stream_set_write_callback(feed->stream, nullptr, nullptr);
        pa_stream_set_state_callback(feed->stream, nullptr, nullptr);
        pa_stream_unref(feed->stream);
        pa_threaded_mainloop_unlock(state_->loop);
        return nullptr;
    }
    pa_threaded_mainloop_unlock(state_->loop);
    return std::unique_ptr<ServerStream>(new ServerStream(std::move(feed)));
}

}  // namespace avfaudio
