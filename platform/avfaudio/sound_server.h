#pragma once
// The machine's sound server, reached through libpulse (PipeWire answers the same protocol),
// as the audio-file player sends sound to it. Internal to the stand-in.
//
// One connection per process, made in the background on libpulse's own thread: nothing here
// waits for the server. A connection that fails, or is not ready within kConnectTimeout, is
// dropped and tried again on the next request, or by itself, every half second, while a player
// watches the server (so that playback comes back after the server restarts). Every operation may
// be called from any thread; watch and unwatch never wait for libpulse's lock either.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "platform/foundation/dispatch_queue.h"

namespace avfaudio {

class Decoder;

// The sound of one playback: decoded frames streamed to the server until the decoder's stream
// ends or this is destroyed.
class ServerStream {
public:
    // Stops the sound at once (what the server still holds is dropped) and ends the stream on
    // the server, also one the server is still making: it goes as soon as the server has made
    // it, so that no stream outlives its playback.
    ~ServerStream();
    ServerStream(const ServerStream&) = delete;
    ServerStream& operator=(const ServerStream&) = delete;

    // False once the server has dropped the stream (it went away, refused or ended it): no
    // sound comes of it any more.
    bool alive() const;
    // True once the server has refused or ended the stream while the connection to it stands
    // (too many streams on its sink, a sink that takes none): unlike a lost connection, nothing
    // comes of waiting for it.
    bool refused() const;

    struct Feed;

private:
    friend class SoundServer;
    explicit ServerStream(std::shared_ptr<Feed> feed) : feed_(std::move(feed)) {}
    std::shared_ptr<Feed> feed_;
};

class SoundServer {
public:
    // The process's connection, made on first use and never destroyed.
    static SoundServer& shared();

    // Starts connecting to the server at the address (none: libpulse's default server) unless
    // a connection to it is ready or being made. Returns at once.
    void connectSoon(const std::optional<std::string>& address);
    // connectSoon, later, on the server's own queue: never waits for libpulse's lock.
    void connectLater(const std::optional<std::string>& address);
    // From now on calls fn, each time on a foundation task of its own, whenever a connection to
    // the server at the address becomes ready; until unwatch(key) or the next watch with the
    // same key, which replaces it. Returns whether a connection to it is ready now (for which
    // fn is not called). Starts no connection.
    bool watch(const void* key, const std::optional<std::string>& address, std::function<void()> fn)
        EXCLUDES(watchMutex_);
    void unwatch(const void* key) EXCLUDES(watchMutex_);
    // The decoder's sound from its read position, which is `frame`, on, when a connection to
    // the server at the address is ready and takes the stream; else null (and a connection is
    // started for next time). `ended` is called once, on libpulse's thread, with the frame
    // count of the decoder's stream when the stream ends after at least one frame was read.
    std::unique_ptr<ServerStream> play(std::unique_ptr<Decoder> decoder, std::int64_t frame,
                                       const std::optional<std::string>& address,
                                       std::function<void(std::int64_t)> ended)
        EXCLUDES(watchMutex_);

    struct State;

private:
    struct Watch {
        std::optional<std::string> address;
        std::function<void()> fn;
    };

    SoundServer();
    // The context's state changed to ready (or not; `failed` when the connection failed or was
    // lost); on libpulse's thread.
    void readyChanged(bool ready, const std::optional<std::string>& address, bool failed = false)
        EXCLUDES(watchMutex_);
    // After a failed or lost connection: connects again a little later, and so on until a
    // connection is ready, while some player watches that server.
    void reconnectWhileWatched(const std::optional<std::string>& address) REQUIRES(watchMutex_);

    State* state_;  // lives as long as the process
    foundation::DispatchQueue requests_{"avfaudio.sound-server"};

    tessel::Mutex watchMutex_;
    // The server a ready connection goes to, when there is one.
    bool ready_ GUARDED_BY(watchMutex_) = false;
    std::optional<std::string> readyAddress_ GUARDED_BY(watchMutex_);
    std::map<const void*, Watch> watches_ GUARDED_BY(watchMutex_);
    bool reconnecting_ GUARDED_BY(watchMutex_) = false;  // a retry is queued
};

}  // namespace avfaudio
